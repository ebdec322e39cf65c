#include "platform/gtk/WindowGraphics.h"

#include <glib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

namespace {

// What the variables held before, so that the engine's processes start with the environment
// the program was given (nullopt: unset).
std::vector<std::pair<const char*, std::optional<std::string>>>& Saved() {
  static std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  return saved;
}

void SetForNow(const char* name, const char* value) {
  const char* before = g_getenv(name);
  Saved().emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  g_setenv(name, value, TRUE);
}

bool OnX11() {
  const char* backend = g_getenv("GDK_BACKEND");
  if (backend && *backend) return g_str_has_prefix(backend, "x11");
  // GTK prefers Wayland when both are there; only X11 was measured.
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  return !wayland || !*wayland;
}

}  // namespace

void LeaveGlOutOfTheWindow() {
  if (!OnX11() || !Saved().empty()) return;
  // GDK probes GLX while it opens the display; a choice made in the environment stands.
  if (!g_getenv("GDK_GL")) SetForNow("GDK_GL", "disable");
  // The engine opens an EGL display for the window when the first view is made. Without a
  // vendor library it goes on without one and takes the page's pixels through shared memory.
  SetForNow("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
}

void GiveGlBackToTheEngine() {
  for (auto& [name, before] : Saved()) {
    if (before) {
      g_setenv(name, before->c_str(), TRUE);
    } else {
      g_unsetenv(name);
    }
  }
  Saved().clear();
}

}  // namespace platform::gtk
