// Where the keyboard goes in the program's windows, as in a browser: the browser's own keys
// (Ctrl+L and F6 to the address box, Alt+Left and Alt+Right through history, Ctrl+W and Escape
// to close a window a page opened), and the keyboard's way back once a box of ours closes.
#pragma once

#include <windows.h>

#include <functional>

#include "toolkit/Controls.h"

namespace platform::win32 {

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The modifiers as of the message the thread took last.
Modifiers ModifiersNow();

enum class BrowserKey { None, AddressBox, Back, Forward, Reload };

// Ctrl+L and F6: the address box; Alt+Left and Alt+Right: back and forward; F5, Ctrl+F5 and
// Ctrl+R: reload. With any other modifier held the key is not the browser's (AltGr is
// Ctrl+Alt).
BrowserKey BrowserKeyOf(UINT message, WPARAM key, Modifiers held);

// Ctrl+W and Escape close a window a page opened.
bool ClosesPageWindow(UINT message, WPARAM key, Modifiers held);

// A key the browser control would act on by itself that the program refuses it: a reload (the
// main window's own, which asks before a form is sent again), a step through history or to the
// home page (Backspace outside a field that takes text, Alt+Left, Alt+Right, Alt+Home, the
// keyboard's browser keys), a window of the control's own (Ctrl+N, Ctrl+O) and printing, but
// in a window a page opened (a receipt).
bool ControlKeyRefused(UINT message, WPARAM key, Modifiers held, bool focusTakesText,
                       bool receiptWindow);

// The browser's keys in the main window, taken before anything else sees them: before the page
// (whose control has its own meaning for some of them), the key path and the filter, so that
// none of them ever donates. They work wherever the keyboard is in the main window: the page,
// the address box or a button.
class BrowserKeys {
 public:
  struct FrontEnd {
    // The main window, or a window inside it.
    std::function<bool(HWND)> inMainWindow;
    toolkit::TEdit* address = nullptr;
    toolkit::TButton* back = nullptr;
    toolkit::TButton* forward = nullptr;
    // The keyboard goes to the address box, its text selected.
    std::function<void(toolkit::TEdit&)> toAddressBox;
    // The button is pressed, as a click presses it.
    std::function<void(toolkit::TButton&)> press;
    // The page is loaded again, asking first when that sends a form again.
    std::function<void()> reload;
  };

  explicit BrowserKeys(FrontEnd frontEnd) : frontEnd_(std::move(frontEnd)) {}
  // True when the message was one of the browser's keys: it goes no further. A disabled
  // button's key does nothing, not even in the page.
  bool Take(const MSG& message, Modifiers held) const;

 private:
  FrontEnd frontEnd_;
};

// The address box, "<<" and ">>" of the browser front end in a form: its edit box and the
// buttons of those captions. What the form lacks stays null.
BrowserKeys::FrontEnd FrontEndOf(toolkit::TForm& form);

// Around a box of ours (the error report, a page's notice): once it closes, the keyboard goes
// back to the page it was in, or to the address box when the person was typing there; from a
// button, or from nowhere, it goes to the page of the box's owner, never back to the button.
class KeyboardBackAfterBox {
 public:
  struct Places {
    std::function<HWND()> focus;
    // An edit box of ours, where a person types.
    std::function<bool(HWND)> typedInto;
    std::function<void(HWND)> setFocus;
    // The page that holds the window, or the page inside it, takes the keyboard; false when
    // there is none.
    std::function<bool(HWND)> focusPageOf;
  };
  // The system's own places.
  static Places Win32();

  explicit KeyboardBackAfterBox(HWND owner, Places places = Win32());
  ~KeyboardBackAfterBox();
  KeyboardBackAfterBox(const KeyboardBackAfterBox&) = delete;
  KeyboardBackAfterBox& operator=(const KeyboardBackAfterBox&) = delete;

 private:
  HWND owner_;
  Places places_;
  HWND before_;
};

}  // namespace platform::win32
