// A browser's keys on the main window, as the table of Shortcuts.h says: Ctrl+L and F6 take the
// keyboard to the address box with its text selected; Alt+Left and Alt+Right press "<<" and
// ">>"; F5 and Ctrl+R load the page again; Ctrl+Q closes the window.
#pragma once

#include "toolkit/Controls.h"

namespace platform::gtk {

// The form's address box is its edit box, and its history buttons are the ones captioned
// "<<" and ">>". A button is pressed through its own click, so the form's handler runs as for
// a mouse click, error report included; a disabled button takes no key.
void AddBrowserKeys(toolkit::TForm& form);

}  // namespace platform::gtk
