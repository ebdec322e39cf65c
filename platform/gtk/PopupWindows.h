// Popups that take the keyboard, a page's context menu or the list of a select element, run
// as modal loops of their own, as the platform's menus do: the application's filter does not
// see their events, so Enter there picks an item and never runs the program's action.
#pragma once

#include <gdk/gdk.h>

namespace platform::gtk {

bool ForPopupWindow(const GdkEvent& event);

// A popup holds the keyboard now.
bool PopupOpen();

}  // namespace platform::gtk
