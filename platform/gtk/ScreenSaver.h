// Keeps the screen saver from starting while the main window is active.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace platform::gtk {

class ScreenSaverGuard {
 public:
  explicit ScreenSaverGuard(GtkWindow* window);
  ~ScreenSaverGuard();
  ScreenSaverGuard(const ScreenSaverGuard&) = delete;
  ScreenSaverGuard& operator=(const ScreenSaverGuard&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::gtk
