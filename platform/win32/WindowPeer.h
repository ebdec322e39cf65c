// Win32 windows behind the layer's controls: the part every peer shares (creation in the
// parent's window, placement, visibility, enabled state, text, font) and how peers find each
// other from a window handle.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "toolkit/Controls.h"

namespace platform::win32 {

inline const wchar_t* Wide(const std::u16string& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string WindowText(HWND window);

// Window classes of our own, registered once by the backend.
inline constexpr wchar_t kFormClass[] = L"VarqueloForm";
inline constexpr wchar_t kPanelClass[] = L"VarqueloPanel";
inline constexpr wchar_t kBrowserHostClass[] = L"VarqueloBrowserHost";
inline constexpr wchar_t kTimerClass[] = L"VarqueloTimer";
void RegisterWindowClasses(HINSTANCE instance);
LRESULT CALLBACK TimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What every Win32 peer offers the others.
class Win32Host {
 public:
  virtual ~Win32Host() = default;
  virtual HWND Handle() const = 0;
  // A notification a parent reflects back to the control it came from (WM_COMMAND's code).
  virtual void Command(WORD /*code*/) {}
};

// The peer of a window, from its handle; null for windows that are none of ours.
Win32Host* HostOf(HWND window);

// The window a control's children go into; null until it exists.
HWND ParentHandle(const toolkit::TControl& control);

// The font of the form a control sits on.
HFONT FontFor(const toolkit::TControl& control);

// A font handle, deleted with its owner.
struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The pixels per inch of the monitor the window is on (the program is aware of each monitor's).
int DpiOf(HWND window);
// A length drawn at 96 pixels per inch, at that density.
inline int AtDpi(int designPixels, int dpi) {
  return MulDiv(designPixels, dpi, 96);
}
// The system's message font, as its own dialogs use it, at that density.
FontHandle MessageFont(int dpi);
// A client rectangle made the frame around it, for a window of that style at that density.
void FrameForDpi(RECT& client, DWORD style, DWORD exStyle, int dpi);

// The common part of a peer. The window is made in CreateHandle, from the control's state, and
// destroyed with the peer, unless the system destroyed it first with its parent.
class WindowPeer : public Win32Host {
 public:
  explicit WindowPeer(toolkit::TControl& control) : control_(control) {}
  ~WindowPeer() override;
  WindowPeer(const WindowPeer&) = delete;
  WindowPeer& operator=(const WindowPeer&) = delete;
  HWND Handle() const override { return window_; }

 protected:
  // Creates the window as a child of the parent's, at the control's bounds.
  void CreateChild(const wchar_t* className, DWORD style, DWORD exStyle = 0);
  void MoveToParent();
  void Place();
  void ShowVisible();
  void ShowEnabled();
  void ShowText();

  toolkit::TControl& control_;
  HWND window_ = nullptr;

 private:
  static LRESULT CALLBACK ForgetOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR peer);
};

// Implements the layer's peer interface over WindowPeer; nothing is shown before the window
// exists.
template <class Interface>
class PeerOf : public Interface, public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void Changed(toolkit::TProperty what) override {
    if (window_) Interface::Changed(what);
  }
  void SetFocus() override { ::SetFocus(window_); }

 protected:
  void ParentChanged() override { MoveToParent(); }
  void BoundsChanged() override { Place(); }
  void VisibleChanged() override { ShowVisible(); }
  void EnabledChanged() override { ShowEnabled(); }
  void TextChanged() override { ShowText(); }
};

std::unique_ptr<toolkit::ControlPeer> CreateControlPeer(toolkit::TControl& control);

// Enter typed on one of our push buttons: the button is pressed unless Shift, Ctrl or Alt is
// held. True when the key was bound for a button, which then takes it whole, so that the
// dialog manager never presses a button on its own rules.
bool ButtonTakesEnter(const MSG& message);

// The operator presses a button of ours (a click, Enter or a browser key): its handler runs,
// and when it navigated, the page takes the keyboard.
void PressButton(toolkit::TButton& button);

// The window is an edit box of ours.
bool IsEditBox(HWND window);

// The main window's handle, once it exists.
HWND FormHandle(const toolkit::TForm& form);
// A restored window's frame, and the status bar at its foot, stay on the screen: the window
// shrinks to its monitor's work area and moves into it. Maximised or minimised, it is left be.
void FitWorkArea(HWND window);

}  // namespace platform::win32
