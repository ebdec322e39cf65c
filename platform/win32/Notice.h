// Short notices to the user in the status bar's free part, after its panels: what the program
// did on its own (keys let go at the key gate's bound). A notice stays until the next one
// replaces it or the user's next navigation clears it.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

void ShowNotice(const std::u16string& text);
void ClearNotice();
// What always stands before the notices: the run's donations, the keys not sent, the keys
// waiting. `warning`: the notice shown is a key-loss one, marked with the warning icon.
void ShowNoticeSummary(const std::u16string& summary, bool warning);

class Win32Host;
// The status bar lends its free part, numbered `part`, while it exists; null takes it back.
void SetNoticeBar(Win32Host* bar, int part);

}  // namespace platform::win32
