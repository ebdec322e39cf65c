/*
 * Tags a window through its GObject data and, for an event, climbs from the GDK window to its GTK
 * toplevel and on through transient parents until a tagged one turns up.
 */
#include "platform/gtk/SideWindows.h"

namespace platform::gtk {
namespace {

constexpr const char* kSideWindow = "varquelo-side-window";

}  // namespace

void MarkSideWindow(GtkWindow* window) {
  g_object_set_data(G_OBJECT(window), kSideWindow, GINT_TO_POINTER(TRUE));
}

bool ForSideWindow(const GdkEvent& event) {
  if (!event.any.window) return false;
  gpointer data = nullptr;
  // GTK keeps the owning widget as user data; without one there is no chain to climb.
  gdk_window_get_user_data(gdk_window_get_toplevel(event.any.window), &data);
  if (!data || !GTK_IS_WIDGET(data)) return false;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(data));
  // A menu or a dialog is transient for the window it belongs to.
  for (GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr; window;
       window = gtk_window_get_transient_for(window)) {
    if (g_object_get_data(G_OBJECT(window), kSideWindow)) return true;
  }
  return false;
}

}  // namespace platform::gtk
