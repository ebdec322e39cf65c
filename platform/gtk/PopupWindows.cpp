#include "platform/gtk/PopupWindows.h"

#include <gtk/gtk.h>

namespace platform::gtk {
namespace {

// Menus and lists live in temporary (override-redirect) windows of their own.
bool IsPopup(GdkWindow* window) {
  return window && gdk_window_get_window_type(gdk_window_get_toplevel(window)) == GDK_WINDOW_TEMP;
}

}  // namespace

bool ForPopupWindow(const GdkEvent& event) {
  // While a popup holds GTK's grab, GTK hands it the events of other windows too.
  return IsPopup(event.any.window) || PopupOpen();
}

bool PopupOpen() {
  GtkWidget* grab = gtk_grab_get_current();
  return grab && IsPopup(gtk_widget_get_window(gtk_widget_get_toplevel(grab)));
}

}  // namespace platform::gtk
