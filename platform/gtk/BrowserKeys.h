// A browser's keys on the main window: Ctrl+L and F6 take the keyboard to the address box with
// its text selected; Alt+Left and Alt+Right press "<<" and ">>". They act before the widget
// with the keyboard (the page, the address box, a button) sees the key, and donate nothing.
#pragma once

#include "toolkit/Controls.h"

namespace platform::gtk {

// The form's address box is its edit box, and its history buttons are the ones captioned
// "<<" and ">>". A button is pressed through its own click, so the form's handler runs as for
// a mouse click, error report included; a disabled button takes no key.
void AddBrowserKeys(toolkit::TForm& form);

}  // namespace platform::gtk
