// A page's message boxes (its alert and confirm, and any other box the web browser control would
// show for it), shown by the program: owned by the main window, which is disabled while one is
// up, so that the key path sees a modal loop and nothing is let go into it; titled with the
// program's name. The box runs the system's own loop, which hands each key to the key path
// first (a scan started while the box is up waits for the page); the keys that go on reach the
// box, and Enter there closes it without ever reaching the program's filter.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// The program's name, as the error report has it: the title of every box of the program's.
std::u16string ProgramTitle();

// The style the box is shown with: the buttons, icon, default button and reading order the
// control asks for; modal to the program's window alone, without a help button, never above
// other programs' windows.
UINT PageMessageStyle(DWORD asked);

// Shows the box, owned by the top-level window of `inside`, and returns the button pressed
// (IDOK, IDCANCEL, ...). Raises the layer's error when it cannot be shown.
int ShowPageMessage(HWND inside, const std::u16string& text, DWORD asked);

}  // namespace platform::win32
