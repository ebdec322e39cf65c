// The layer's controls as Win32 windows and common controls.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "browser/WebBrowser.h"
#include "platform/win32/Browser.h"
#include "platform/win32/NotSentView.h"
#include "platform/win32/Notice.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"
#include "toolkit/Layout.h"

namespace platform::win32 {

using toolkit::TControl;
using toolkit::TProperty;

namespace {

// The window property that leads from a handle to its peer. It must be stored as a Win32Host
// pointer, since HostOf casts the untyped value straight back to that type and a pointer to
// another base could have a different address.
constexpr wchar_t kPeerProperty[] = L"VarqueloPeer";
// Posted to a form restored from maximised or minimised, once the system has placed it.
constexpr UINT kFitWorkArea = WM_APP + 0x46;

// Windows of ours reflect a child's WM_COMMAND to the child's peer, wherever it sits below them.
bool ReflectCommand(WPARAM wParam, LPARAM lParam) {
  // For a control's notification lParam is the control's window. A menu or accelerator command has
  // 0 there, so no host is found and the message goes on to the default handling.
  auto* host = HostOf(reinterpret_cast<HWND>(lParam));
  if (!host) return false;
  toolkit::AtEventBoundary([&] { host->Command(HIWORD(wParam)); });
  return true;
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (ReflectCommand(wParam, lParam)) return 0;
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
      // Outer bevel lowered, inner raised.
      DrawEdge(dc, &rect, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One unit more than the text, for the terminator that GetWindowTextW writes. A text of 5 units
  // gets 6 slots, 5 are reported as copied, and the resize drops the terminator again. An empty
  // text or a failed call ends as an empty string.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

// Null for a null handle and for windows that carry no property, such as those a system control
// makes inside itself. Callers then use dynamic_cast to learn which kind of peer they have.
Win32Host* HostOf(HWND window) {
  return window ? static_cast<Win32Host*>(GetPropW(window, kPeerProperty)) : nullptr;
}

// Null when the control has no parent, or when the parent's peer is absent, is not a Win32 one or
// has no window yet. CreateChild treats this as an error, MoveToParent as nothing to do.
HWND ParentHandle(const TControl& control) {
  toolkit::TWinControl* parent = control.Parent();
  if (!parent) return nullptr;
  auto* host = dynamic_cast<Win32Host*>(parent->Peer());
  return host ? host->Handle() : nullptr;
}

WindowPeer::~WindowPeer() {
  // The handle is null already when the window went with its parent. Otherwise the subclass comes
  // off first, so that DestroyWindow does not call back into a peer that is being destroyed.
  if (window_) {
    RemoveWindowSubclass(window_, ForgetOnDestroy, 0);
    RemovePropW(window_, kPeerProperty);
    DestroyWindow(window_);
  }
}

LRESULT CALLBACK WindowPeer::ForgetOnDestroy(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR, DWORD_PTR peer) {
  if (message == WM_NCDESTROY) {
    // Gone with its parent: the handle may name another window from now on.
    RemoveWindowSubclass(window, ForgetOnDestroy, 0);
    RemovePropW(window, kPeerProperty);
    // Clearing the handle keeps the peer's destructor from destroying a window that no longer
    // exists.
    reinterpret_cast<WindowPeer*>(peer)->window_ = nullptr;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void WindowPeer::CreateChild(const wchar_t* className, DWORD style, DWORD exStyle) {
  // A second call keeps the existing window.
  if (window_) return;
  HWND parent = ParentHandle(control_);
  if (!parent) throw toolkit::Exception(u"A control's window needs its parent's window first");
  window_ =
      CreateWindowExW(exStyle, className, Wide(control_.Text()),
                      style | WS_CHILD | WS_CLIPSIBLINGS | (control_.Visible() ? WS_VISIBLE : 0),
                      control_.Left(), control_.Top(), control_.Width(), control_.Height(), parent,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) throw toolkit::Exception(u"The window of a control could not be created");
  // Set once the window exists, so messages sent while CreateWindowExW runs find no peer through
  // HostOf and are not reflected to a half-made one.
  SetPropW(window_, kPeerProperty, static_cast<Win32Host*>(this));
  // Watches for the window's end whoever causes it; the peer must outlive the subclass, which
  // holds a bare pointer to it.
  SetWindowSubclass(window_, ForgetOnDestroy, 0, reinterpret_cast<DWORD_PTR>(this));
  // The font comes from the form at the root of the parents, so the form's peer must have made it
  // before its children are created. No redraw is asked for.
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control_)), FALSE);
}

void WindowPeer::MoveToParent() {
  HWND parent = ParentHandle(control_);
  // A control leaving its parent goes with its peer; only a move to another window counts.
  if (parent && GetParent(window_) != parent) {
    ::SetParent(window_, parent);
    Place();
  }
}

void WindowPeer::Place() {
  // Position and size are taken from the layer in the parent's client coordinates; the stacking
  // order and the activation stay as they are.
  SetWindowPos(window_, nullptr, control_.Left(), control_.Top(), control_.Width(),
               control_.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowPeer::ShowVisible() {
  // SW_SHOWNA shows the window without activating it, so a control that appears does not take the
  // focus from where the user is typing.
  ShowWindow(window_, control_.Visible() ? SW_SHOWNA : SW_HIDE);
}

void WindowPeer::ShowEnabled() {
  EnableWindow(window_, control_.Enabled() ? TRUE : FALSE);
}

void WindowPeer::ShowText() {
  // Writing an equal text again would put an edit box's caret back to the start and raise another
  // change notification, so only a different one is set.
  if (WindowText(window_) != control_.Text()) SetWindowTextW(window_, Wide(control_.Text()));
}

namespace {

class LabelPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  using PeerOf::PeerOf;
  // SS_NOPREFIX shows an ampersand in the text as it is and does not underline the letter after
  // it.
  void CreateHandle() override { CreateChild(L"STATIC", SS_LEFT | SS_NOPREFIX); }
};

class ButtonPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  explicit ButtonPeer(toolkit::TButton& button) : PeerOf(button), button_(button) {}
  ~ButtonPeer() override {
    // This subclass goes before the base destructor destroys the window. If the window went first,
    // window_ is null and FocusProc has removed itself at WM_NCDESTROY.
    if (window_) RemoveWindowSubclass(window_, FocusProc, 0);
  }
  void CreateHandle() override {
    CreateChild(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
    SetWindowSubclass(window_, FocusProc, 0, 0);
  }
  void Command(WORD code) override {
    // A mouse click and the space bar both arrive here as BN_CLICKED, reflected by the parent
    // window. Enter takes the other way, through ButtonTakesEnter and Press.
    if (code == BN_CLICKED) PressButton(button_);
  }
  void Press() { PressButton(button_); }

 private:
  // The button with the focus looks like the default one, as Enter presses it; no other does,
  // however the focus came and went.
  static LRESULT CALLBACK FocusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
    switch (message) {
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        // The button handles the focus change first and is restyled after it. The style goes
        // through DefSubclassProc, past the BM_SETSTYLE case below, because the message itself
        // already tells which look is right.
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        DefSubclassProc(window, BM_SETSTYLE,
                        message == WM_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        return result;
      }
      // Only the type bits of the request are replaced. A request for the default look on a button
      // without the focus becomes BS_PUSHBUTTON, while its other style bits pass through.
      case BM_SETSTYLE:
        // The dialog manager restyles buttons on rules of its own after Tab.
        wParam = (wParam & ~WPARAM{BS_TYPEMASK}) |
                 (GetFocus() == window ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(window, FocusProc, 0);
        break;
      default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  toolkit::TButton& button_;
};

class PanelPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  using PeerOf::PeerOf;
  // WS_EX_CONTROLPARENT lets the dialog manager's Tab order go into the panel's children instead
  // of stopping at the panel.
  void CreateHandle() override { CreateChild(kPanelClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT); }
};

class EditPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  explicit EditPeer(toolkit::TEdit& edit) : PeerOf(edit), edit_(edit) {}
  ~EditPeer() override {
    if (window_) RemoveWindowSubclass(window_, KeyProc, 0);
  }
  void CreateHandle() override {
    CreateChild(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    // Added after CreateChild's own subclass, so KeyProc sees each message first and decides
    // whether the box gets it.
    SetWindowSubclass(window_, KeyProc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  void Command(WORD code) override {
    // EN_CHANGE comes after the box has taken the edit, so the window's text is already the new
    // one.
    if (code == EN_CHANGE) edit_.UserEdited(WindowText(window_));
  }

 private:
  static LRESULT CALLBACK KeyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* self = reinterpret_cast<EditPeer*>(data);
    switch (message) {
      case WM_GETDLGCODE:
        // The box takes its own Enter, so that its key-down handler sees it.
        if (lParam && reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN) {
          // The box's own answer is kept and the wish for all keys added. The dialog manager asks
          // with the key message in lParam; without one, or for another key, the default answer
          // stands and Tab still moves on.
          return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTALLKEYS;
        }
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        // A copy that the handler may change: setting it to 0 means the key is used up, and the
        // message then does not reach the box. The virtual-key code fits in 16 bits.
        auto key = static_cast<std::uint16_t>(wParam);
        // GetKeyState is negative while a key is down. The order is Shift, Alt, Control.
        toolkit::TShiftState shift{GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0,
                                   GetKeyState(VK_CONTROL) < 0};
        // A key whose handler opened an address gives the page the keyboard.
        HandKeyboardAfter([&] { self->edit_.KeyDown(key, shift); });
        // A handler that clears the key takes it from the box.
        if (key == 0) return 0;
        break;
      }
      case WM_CHAR:
        // A single-line box would beep at the Enter it has no use for.
        if (wParam == L'\r') return 0;
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(window, KeyProc, 0);
        break;
      default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  toolkit::TEdit& edit_;
};

class StatusBarPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  explicit StatusBarPeer(toolkit::TStatusBar& bar) : PeerOf(bar), bar_(bar) {}
  // OtherChanged gave this peer to SetNoticeBar, so it has to be withdrawn before the peer is
  // gone.
  ~StatusBarPeer() override { SetNoticeBar(nullptr, 0); }
  void CreateHandle() override {
    // The layer places the bar; the control must not move itself to its parent's bottom.
    CreateChild(STATUSCLASSNAMEW, WS_CLIPCHILDREN | CCS_NORESIZE | CCS_NOPARENTALIGN |
                                      (bar_.SizeGrip() ? SBARS_SIZEGRIP : 0));
  }
  void OtherChanged(TProperty what) override {
    if (what != TProperty::Panels) return;
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    const LONG_PTR wanted = bar_.SizeGrip() ? (style | SBARS_SIZEGRIP) : (style & ~SBARS_SIZEGRIP);
    // Touched only when the grip really changes. SWP_FRAMECHANGED then makes the bar take the new
    // style into account, with its place and size left alone.
    if (wanted != style) {
      SetWindowLongPtrW(window_, GWL_STYLE, wanted);
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // The system's bar draws the borders between its parts itself.
    std::vector<int> edges = toolkit::layout::PanelRightEdges(bar_.PanelWidths(), 0);
    // Notices go in the free part after the panels, whose texts stay the layout's.
    edges.push_back(-1);
    // An edge of -1 makes the last part reach the bar's right border. With panels ending at 100,
    // 250 and 400 the list is 100, 250, 400, -1: four parts, and notices go to index 3.
    SendMessageW(window_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    SetNoticeBar(this, static_cast<int>(edges.size()) - 1);
    InvalidateRect(window_, nullptr, TRUE);
  }
  bool GetPanelRect(int index, toolkit::TRect& rect) override {
    if (!window_) return false;
    RECT r;
    // SB_GETRECT answers 0 for an index that is no part of the bar; rect is then left untouched.
    if (!SendMessageW(window_, SB_GETRECT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&r)))
      return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
  }

 private:
  toolkit::TStatusBar& bar_;
};

class ProgressBarPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  explicit ProgressBarPeer(toolkit::TProgressBar& bar) : PeerOf(bar), bar_(bar) {}
  void CreateHandle() override { CreateChild(PROGRESS_CLASSW, 0); }
  void OtherChanged(TProperty what) override {
    if (what != TProperty::Position) return;
    // The range goes first because the bar clamps a position to the range it has. With an old
    // maximum of 100 and a new one of 500, a position of 300 sent first would end up at 100.
    SendMessageW(window_, PBM_SETRANGE32, static_cast<WPARAM>(bar_.Min()), bar_.Max());
    SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
  }

 private:
  toolkit::TProgressBar& bar_;
};

class FormPeer : public PeerOf<toolkit::ControlPeer> {
 public:
  explicit FormPeer(toolkit::TForm& form) : PeerOf(form), form_(form) {}
  HFONT Font() const { return font_.get(); }

  void CreateHandle() override {
    MakeFont();
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
    RECT frame = {0, 0, form_.ClientWidth(), form_.ClientHeight()};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // Centred on the screen's work area.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    creating_ = true;
    window_ = CreateWindowExW(exStyle, kFormClass, Wide(form_.Caption()), style, left, top, width,
                              height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    creating_ = false;
    if (!window_) throw toolkit::Exception(u"The main window could not be created");
    // The layout was scaled to the system's density; a window made on another monitor takes
    // that one's.
    dpi_ = toolkit::Application ? toolkit::Application->Platform().ScreenPixelsPerInch() : 96;
    Rescale(DpiOf(window_));
  }

  // The layout and font, scaled to the window's density of now.
  void Rescale(int dpi) {
    if (dpi <= 0 || dpi == dpi_) return;
    const int before = std::exchange(dpi_, dpi);
    toolkit::AtEventBoundary([&] { form_.ChangeScale(dpi, before); });
  }

  // The layer sets the client size; the window keeps its place.
  void BoundsChanged() override {
    if (IsZoomed(window_) || IsIconic(window_)) return;
    RECT client;
    GetClientRect(window_, &client);
    if (client.right == form_.ClientWidth() && client.bottom == form_.ClientHeight()) return;
    RECT frame = {0, 0, form_.ClientWidth(), form_.ClientHeight()};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void OtherChanged(TProperty what) override {
    if (what != TProperty::Font) return;
    // The children draw with the old font until each has the new one.
    FontHandle old = std::move(font_);
    MakeFont();
    if (!font_) {
      font_ = std::move(old);
      return;
    }
    EnumChildWindows(
        window_,
        [](HWND child, LPARAM font) -> BOOL {
          SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(font_.get()));
  }
  // A form has no parent, and shows when the application displays it.
  void ParentChanged() override {}
  void VisibleChanged() override {}

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<FormPeer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetPropW(window, kPeerProperty, static_cast<Win32Host*>(self));
    }
    auto* self = dynamic_cast<FormPeer*>(HostOf(window));
    if (self) {
      switch (message) {
        case WM_COMMAND:
          if (ReflectCommand(wParam, lParam)) return 0;
          break;
        case WM_SIZE:
          // While being made the window has no layout to follow, and minimised it has no
          // client area to lay out.
          if (!self->creating_ && wParam != SIZE_MINIMIZED) {
            const int width = LOWORD(lParam), height = HIWORD(lParam);
            toolkit::AtEventBoundary([&] { self->form_.ClientResizedByPeer(width, height); });
          }
          if (wParam == SIZE_RESTORED && self->whole_) PostMessageW(window, kFitWorkArea, 0, 0);
          self->whole_ = wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED;
          return 0;
        case kFitWorkArea:
          FitWorkArea(window);
          return 0;
        case WM_GETFONT:
          // The program's own dialogs take the window's font from it.
          return reinterpret_cast<LRESULT>(self->font_.get());
        case WM_DPICHANGED: {
          // Moved to a monitor of another density: the layout and font follow, and the frame
          // takes the size the system suggests for it.
          self->Rescale(HIWORD(wParam));
          const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
          if (suggested) {
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
          }
          return 0;
        }
        case WM_ACTIVATE:
          // As a dialog does: the keyboard comes back where it was, or to the page, rather
          // than to the window itself, where it would type into nothing.
          if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window, focus)) self->lastFocus_ = focus;
            return 0;
          }
          if (HIWORD(wParam)) break;
          if (self->lastFocus_ && IsWindow(self->lastFocus_) && IsChild(window, self->lastFocus_)) {
            ::SetFocus(self->lastFocus_);
          } else if (!FocusPageOf(window)) {
            ::SetFocus(window);
          }
          return 0;
        case WM_CLOSE:
          if (CloseGuard() && !CloseGuard()(window)) return 0;
          DestroyWindow(window);
          return 0;
        case WM_DESTROY:
          RemovePropW(window, kPeerProperty);
          self->window_ = nullptr;
          PostQuitMessage(0);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  void MakeFont() {
    const toolkit::TFont& font = form_.Font();
    HFONT made = CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name));
    // If no font could be made, the one in use stays; otherwise the old handle is deleted by its
    // owner.
    if (made) font_.reset(made);
  }

  toolkit::TForm& form_;
  FontHandle font_;
  // The density the layout is scaled to.
  int dpi_ = 96;
  bool creating_ = false;
  // Last sized maximised or minimised: the next restore fits the window to its work area.
  bool whole_ = false;
  // Where the keyboard was when the window was last deactivated.
  HWND lastFocus_ = nullptr;
};

// A function of user32 that Windows 10 has only from its version 1607: looked up, so that the
// program still starts on the versions before, at the system's density.
template <class Function>
Function User32Function(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  return user ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user, name)))
              : nullptr;
}

}  // namespace

int DpiOf(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const GetDpi forWindow = User32Function<GetDpi>("GetDpiForWindow");
  if (window && forWindow) {
    if (const UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int ppi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return ppi > 0 ? ppi : 96;
}

FontHandle MessageFont(int dpi) {
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const ForDpi forDpi = User32Function<ForDpi>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!forDpi ||
      !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
    // At the system's density: scaled from it.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      return FontHandle(static_cast<HFONT>(nullptr));
    }
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, DpiOf(nullptr));
  }
  return FontHandle(CreateFontIndirectW(&metrics.lfMessageFont));
}

void FrameForDpi(RECT& client, DWORD style, DWORD exStyle, int dpi) {
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const Adjust forDpi = User32Function<Adjust>("AdjustWindowRectExForDpi");
  if (!forDpi || !forDpi(&client, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
  }
}

HFONT FontFor(const TControl& control) {
  // Climbs to the root of the parents. When no form's peer is there, the system's stock font
  // serves, which nobody needs to delete.
  const TControl* top = &control;
  while (top->Parent()) top = top->Parent();
  auto* form = dynamic_cast<FormPeer*>(top->Peer());
  return form ? form->Font() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

bool ButtonTakesEnter(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
  // The property finds the peer by the window the key is bound for, so edit boxes and the page's
  // windows are not affected.
  auto* button = dynamic_cast<ButtonPeer*>(HostOf(message.hwnd));
  if (!button) return false;
  // The key state as of this message, not as the keyboard stands now.
  const bool plain =
      GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
  // With a modifier held, or on a disabled button, nothing is pressed, yet the result is still
  // true: the caller is told that the key was the button's.
  if (plain && IsWindowEnabled(message.hwnd)) button->Press();
  return true;
}

void PressButton(toolkit::TButton& button) {
  // Clicks and Enter both come through here, so a button whose handler starts a navigation hands
  // the keyboard to the page either way.
  HandKeyboardAfter([&] { button.Click(); });
}

bool IsEditBox(HWND window) {
  return dynamic_cast<EditPeer*>(HostOf(window)) != nullptr;
}

void FitWorkArea(HWND window) {
  // A maximised or minimised window is placed by the system and must not be moved here.
  if (!window || IsZoomed(window) || IsIconic(window)) return;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  // The monitor nearest to the window counts, which need not be the primary one that CreateHandle
  // centres on.
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& area = monitor.rcWork;
  RECT frame;
  GetWindowRect(window, &frame);
  const auto fitted = toolkit::layout::FitFrame({frame.left, frame.top, frame.right, frame.bottom},
                                                {area.left, area.top, area.right, area.bottom});
  // No result means that there is nothing to change.
  if (!fitted) return;
  // The client area's WM_SIZE takes the layout along by its anchors.
  SetWindowPos(window, nullptr, fitted->Left, fitted->Top, fitted->Right - fitted->Left,
               fitted->Bottom - fitted->Top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Null while the form has no Win32 peer or its window is not there.
HWND FormHandle(const toolkit::TForm& form) {
  auto* host = dynamic_cast<Win32Host*>(form.Peer());
  return host ? host->Handle() : nullptr;
}

void RegisterWindowClasses(HINSTANCE instance) {
  WNDCLASSEXW form = {};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormPeer::Proc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  form.lpszClassName = kFormClass;
  // Each class starts as a copy of the one before, so the panel has the form's cursor and
  // background, and the browser's host also has the panel's redraw style. A change to form
  // therefore reaches all three unless it is overridden.
  WNDCLASSEXW panel = form;
  panel.lpfnWndProc = PanelProc;
  panel.hIcon = nullptr;
  panel.lpszClassName = kPanelClass;
  // The bevel runs along the whole edge, so any change of size has to repaint everything and not
  // just the newly uncovered strip.
  panel.style = CS_HREDRAW | CS_VREDRAW;
  WNDCLASSEXW host = panel;
  host.lpfnWndProc = BrowserHostProc;
  host.lpszClassName = kBrowserHostClass;
  WNDCLASSEXW timer = {};
  timer.cbSize = sizeof timer;
  timer.lpfnWndProc = TimerProc;
  timer.hInstance = instance;
  timer.lpszClassName = kTimerClass;
  for (const WNDCLASSEXW* c : {&form, &panel, &host, &timer}) {
    // Registered already by an earlier start of the layer in this process.
    if (!RegisterClassExW(c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      throw toolkit::Exception(u"A window class could not be registered");
    }
  }
}

std::unique_ptr<toolkit::ControlPeer> CreateControlPeer(TControl& control) {
  using toolkit::TControlKind;
  // The casts are unchecked and rely on Kind() naming the control's real class. A new kind needs a
  // case here, or its control gets a null peer.
  switch (control.Kind()) {
    case TControlKind::Form:
      return std::make_unique<FormPeer>(static_cast<toolkit::TForm&>(control));
    case TControlKind::Panel:
      return std::make_unique<PanelPeer>(control);
    case TControlKind::Label:
      return std::make_unique<LabelPeer>(control);
    case TControlKind::Edit:
      return std::make_unique<EditPeer>(static_cast<toolkit::TEdit&>(control));
    case TControlKind::Button:
      return std::make_unique<ButtonPeer>(static_cast<toolkit::TButton&>(control));
    case TControlKind::StatusBar:
      return std::make_unique<StatusBarPeer>(static_cast<toolkit::TStatusBar&>(control));
    case TControlKind::ProgressBar:
      return std::make_unique<ProgressBarPeer>(static_cast<toolkit::TProgressBar&>(control));
    case TControlKind::WebBrowser:
      return CreateBrowserPeer(static_cast<browser::TWebBrowser&>(control));
  }
  return nullptr;
}

}  // namespace platform::win32
