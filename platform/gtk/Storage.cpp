#include "platform/gtk/Storage.h"

#include <glib.h>

namespace platform::gtk {

void KeepLibrariesOffTheDisk() {
  // Mesa's shader cache, written by the program's own process under XDG_CACHE_HOME, or under
  // the account's home from the password database (not HOME) when that is unset.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("MESA_GLSL_CACHE_DISABLE", "true", TRUE);
  // GStreamer's plugin registry, written when the engine first asks which media types it can
  // play. A registry that can be neither read nor written (nothing can be made under a file)
  // costs a scan of the plugins each time and leaves nothing behind.
  g_setenv("GST_REGISTRY_1_0", "/dev/null/gstreamer-registry.bin", TRUE);
  g_setenv("GST_REGISTRY_UPDATE", "no", TRUE);
  // The desktop settings store keeps a change-flag file in the runtime directory (or under
  // the home directory without one). The libraries read their defaults from memory instead,
  // which means a proxy set only in the desktop's settings is not followed.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // Outside a desktop session there is no bus to join. The accessibility and settings
  // libraries would start one of their own, which outlives the program and leaves files in
  // the home directory.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  }
}

}  // namespace platform::gtk
