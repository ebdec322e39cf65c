#include "platform/win32/Keyboard.h"

#include "platform/win32/Browser.h"
#include "platform/win32/PageWindows.h"
#include "platform/win32/WindowPeer.h"

namespace platform::win32 {

Modifiers ModifiersNow() {
  // GetKeyState sets the top bit of its signed result while a key is down, so a negative value
  // means held.
  return {GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

BrowserKey BrowserKeyOf(UINT message, WPARAM key, Modifiers held) {
  const bool none = !held.shift && !held.ctrl && !held.alt;
  const bool ctrlOnly = held.ctrl && !held.shift && !held.alt;
  const bool altOnly = held.alt && !held.shift && !held.ctrl;
  // Alt turns a key-down into a system key-down.
  if (message == WM_KEYDOWN) {
    if ((key == 'L' && ctrlOnly) || (key == VK_F6 && none)) return BrowserKey::AddressBox;
    if (((key == VK_F5 || key == VK_BROWSER_REFRESH) && (none || ctrlOnly)) ||
        (key == 'R' && ctrlOnly)) {
      return BrowserKey::Reload;
    }
  } else if (message == WM_SYSKEYDOWN && altOnly) {
    if (key == VK_LEFT) return BrowserKey::Back;
    if (key == VK_RIGHT) return BrowserKey::Forward;
  }
  return BrowserKey::None;
}

bool ClosesPageWindow(UINT message, WPARAM key, Modifiers held) {
  if (message != WM_KEYDOWN || held.shift || held.alt) return false;
  // Ctrl+W counts and so does a bare Escape, but Ctrl+Escape does not.
  return (key == 'W' && held.ctrl) || (key == VK_ESCAPE && !held.ctrl);
}

bool ControlKeyRefused(UINT message, WPARAM key, Modifiers held, bool focusTakesText,
                       bool receiptWindow) {
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return false;
  if (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME) return true;
  if (key == VK_F5) return true;
  if (held.alt && (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME)) return true;
  if (key == VK_BACK) return !held.ctrl && !held.alt && !focusTakesText;
  if (held.ctrl && !held.alt) {
    if (key == 'R' || key == 'N' || key == 'O' || key == 'L') return true;
    if (key == 'P') return !receiptWindow;
  }
  return false;
}

bool BrowserKeys::Take(const MSG& message, Modifiers held) const {
  const BrowserKey key = BrowserKeyOf(message.message, message.wParam, held);
  if (key == BrowserKey::None || !frontEnd_.inMainWindow || !frontEnd_.inMainWindow(message.hwnd)) {
    return false;
  }
  if (key == BrowserKey::Reload) {
    if (!frontEnd_.reload) return false;
    frontEnd_.reload();
    return true;
  }
  if (key == BrowserKey::AddressBox) {
    if (!frontEnd_.address) return false;
    if (frontEnd_.toAddressBox) frontEnd_.toAddressBox(*frontEnd_.address);
    return true;
  }
  toolkit::TButton* button = key == BrowserKey::Back ? frontEnd_.back : frontEnd_.forward;
  if (!button) return false;
  if (button->Enabled() && frontEnd_.press) frontEnd_.press(*button);
  return true;
}

namespace {

void Collect(toolkit::TWinControl& parent, BrowserKeys::FrontEnd& frontEnd) {
  for (toolkit::TControl* child : parent.Controls()) {
    // The first edit box in depth-first order wins, while a later button with the same caption
    // replaces an earlier one.
    if (child->Kind() == toolkit::TControlKind::Edit && !frontEnd.address) {
      frontEnd.address = static_cast<toolkit::TEdit*>(child);
    } else if (child->Kind() == toolkit::TControlKind::Button) {
      auto* button = static_cast<toolkit::TButton*>(child);
      if (button->Text() == u"<<") frontEnd.back = button;
      if (button->Text() == u">>") frontEnd.forward = button;
    }
    if (auto* inner = dynamic_cast<toolkit::TWinControl*>(child)) Collect(*inner, frontEnd);
  }
}

HWND HandleOf(const toolkit::TControl& control) {
  auto* host = dynamic_cast<Win32Host*>(control.Peer());
  return host ? host->Handle() : nullptr;
}

}  // namespace

BrowserKeys::FrontEnd FrontEndOf(toolkit::TForm& form) {
  BrowserKeys::FrontEnd frontEnd;
  Collect(form, frontEnd);
  frontEnd.inMainWindow = [&form](HWND window) {
    HWND main = FormHandle(form);
    return main && window && (window == main || IsChild(main, window));
  };
  frontEnd.toAddressBox = [](toolkit::TEdit& edit) {
    edit.SetFocus();
    if (HWND box = HandleOf(edit)) SendMessageW(box, EM_SETSEL, 0, -1);
  };
  frontEnd.press = [](toolkit::TButton& button) { PressButton(button); };
  frontEnd.reload = [] { HandKeyboardAfter([] { ReloadPage(); }); };
  return frontEnd;
}

KeyboardBackAfterBox::Places KeyboardBackAfterBox::Win32() {
  Places places;
  places.focus = [] { return GetFocus(); };
  places.typedInto = [](HWND window) { return IsWindow(window) && IsEditBox(window); };
  places.setFocus = [](HWND window) { SetFocus(window); };
  places.focusPageOf = [](HWND window) { return FocusPageOf(window) || FocusPageWindowOf(window); };
  return places;
}

// Members are built in declaration order, so before_ can call places_.focus only because places_
// comes ahead of it.
KeyboardBackAfterBox::KeyboardBackAfterBox(HWND owner, Places places)
    : owner_(owner),
      places_(std::move(places)),
      before_(places_.focus ? places_.focus() : nullptr) {}

KeyboardBackAfterBox::~KeyboardBackAfterBox() {
  // An edit box gets the focus back directly; otherwise the page around the old window is tried,
  // then the owner's page.
  if (before_ && places_.typedInto && places_.typedInto(before_)) {
    if (places_.setFocus) places_.setFocus(before_);
    return;
  }
  if (!places_.focusPageOf) return;
  if (before_ && places_.focusPageOf(before_)) return;
  if (owner_) places_.focusPageOf(owner_);
}

}  // namespace platform::win32
