// Short notices to the user in the status bar's free part, after its panels: what the program
// did on its own (keys let go at the key gate's bound). A notice stays until the next one
// replaces it or the user's next navigation clears it; a key-loss notice stays before them
// until it is taken away. Push buttons of the notices sit at the free part's end.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace platform::win32 {

void ShowNotice(const std::u16string& text);
void ClearNotice();
// What always stands before the notices: the run's donations, the keys waiting.
void ShowNoticeSummary(const std::u16string& summary);
// The key-loss notice, marked with the warning icon: the ordinary notices after it do not
// replace it. Empty takes it away.
void ShowLossNotice(const std::u16string& text);
const std::u16string& LossNotice();

// The bar's buttons: the one that opens the keys not sent, and the one that dismisses the
// key-loss notice, shown while it is up. Empty text hides a button. `clicked` hears which
// window had the keyboard before the click took it, for the keyboard to go back there.
enum class NoticeButton { Open, Dismiss };
void ShowNoticeButton(NoticeButton which, const std::u16string& text,
                      std::function<void(HWND before)> clicked);
// The button's window while it is shown, else null.
HWND NoticeButtonWindow(NoticeButton which);

class Win32Host;
// The status bar lends its free part, numbered `part`, while it exists; null takes it back.
void SetNoticeBar(Win32Host* bar, int part);

}  // namespace platform::win32
