// Windows a page opens (window.open, a link to a new window: a receipt), each in a plain
// top-level window of ours beside the main window, with a web browser control of its own, never
// in the main window and never in a browser program of its own. Only web addresses (http, https)
// and empty windows the page writes into open; anything else is refused with a notice in the
// status bar. The donation page keeps the keyboard: the window shows without being activated.
// Ctrl+W, Escape, its close box and its page's window.close() close it; so does the end of the
// program. Its keys never reach the application's filter, so they never donate in the main page.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Com.h"

namespace platform::win32 {

// A page may open a window of its own for the address: http or https.
bool OpensInWindowOfItsOwn(const std::u16string& url);
// A page may also open one empty (no address, about:blank) and write into it, as a receipt to
// print; where it goes next is judged as a window without an address is.
bool OpensEmpty(const std::u16string& url);

inline constexpr wchar_t kPageWindowClass[] = L"VarqueloPageWindow";

class PageWindows {
 public:
  // Opens windows beside `main`, which owns them; the browsers' requests come here from now on.
  explicit PageWindows(HWND main);
  // Closes every window still open.
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // A page's request for a window: the new control's automation object (its Application), or
  // null when the address is neither a web address nor an empty window's (a notice says so).
  // Without an address (NewWindow2) the window waits hidden for its first navigation, which is
  // judged then.
  ComPtr<IDispatch> Open(const std::optional<std::u16string>& url);

  // A key message for one of these windows goes its own way: Ctrl+W and Escape close the window,
  // the rest goes to its page's accelerators, then is translated and dispatched. False when the
  // message is bound elsewhere.
  bool TakeKey(MSG& message);

  // The page of the window that holds `window` takes the keyboard; false when none does.
  bool FocusPageOf(HWND window);

  // The windows open now, shown or waiting for their first navigation.
  std::vector<HWND> Windows() const;
  IDispatch* EventSink(HWND window) const;

  class Window;

 private:
  friend class Window;
  void Forget(Window* window);

  HWND main_;
  std::vector<std::unique_ptr<Window>> windows_;
};

// The page of the window a page opened that holds `window` takes the keyboard; false when none
// does.
bool FocusPageWindowOf(HWND window);

// The sink the control of the window a page opened raises its events on; the tests raise them
// there as the control would, Wine's control having no page to raise them.
IDispatch* PageWindowEventSink(HWND window);

// The request of a page in any of the program's browsers, for the PageWindows open now; without
// them, refused.
ComPtr<IDispatch> OpenPageWindow(const std::optional<std::u16string>& url);

}  // namespace platform::win32
