// Windows a page opens beside the main window (a receipt). Their keys are their own: the
// application's filter and the key path never see them, so an Enter there donates nothing and
// a key typed there never waits for the donation page.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

void MarkSideWindow(GtkWindow* window);

// The event is for a side window, or for a window that belongs to one (its menus, lists and
// dialogs).
bool ForSideWindow(const GdkEvent& event);

}  // namespace platform::gtk
