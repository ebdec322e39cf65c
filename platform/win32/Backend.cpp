// The layer on Win32, the common controls and the web browser control.
#include "platform/Backend.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/win32/Browser.h"
#include "platform/win32/Com.h"
#include "platform/win32/KeyHold.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/NotSentView.h"
#include "platform/win32/Notice.h"
#include "platform/win32/PageWindows.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Translate.h"

namespace platform {
namespace win32 {
namespace {

static_assert(toolkit::WmKeyDown == WM_KEYDOWN && toolkit::WmSysKeyDown == WM_SYSKEYDOWN &&
              toolkit::WmSysCommand == WM_SYSCOMMAND && toolkit::ScScreenSave == SC_SCREENSAVE &&
              toolkit::ScMinimize == SC_MINIMIZE && toolkit::SbGetRect == SB_GETRECT &&
              toolkit::VkReturn == VK_RETURN && toolkit::SwShowMinNoActive == SW_SHOWMINNOACTIVE);

constexpr UINT_PTR kTimerId = 1;

// A key bound for a top-level window other than the main one (a window of the control's own):
// the key path and the filter are the main window's, whose page the donation clicks in.
bool KeyForAnotherWindow(const MSG& message, HWND main) {
  return message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && message.hwnd && main &&
         GetAncestor(message.hwnd, GA_ROOT) != main;
}

// The key path of the message loop running now, the backend's (the application object's
// platform): what a thread timer's and a hook's callbacks, which carry no context, reach.
KeyHold* RunningHold();

// The key gate's bound: a thread timer, which a dialog's own loop dispatches too.
class BoundTimer {
 public:
  BoundTimer() = default;
  ~BoundTimer() { Arm(std::nullopt); }
  BoundTimer(const BoundTimer&) = delete;
  BoundTimer& operator=(const BoundTimer&) = delete;

  // The loop asks after every message: the timer is only set again for another time.
  void Arm(std::optional<KeyHold::Clock::time_point> deadline) {
    if (deadline == armed_ && (id_ || !deadline)) return;
    if (id_) KillTimer(nullptr, id_);
    id_ = 0;
    armed_ = deadline;
    if (!deadline) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyHold::Clock::now());
    const UINT ms = static_cast<UINT>(std::max<long long>(wait.count(), USER_TIMER_MINIMUM));
    id_ = SetTimer(nullptr, 0, ms, Elapsed);
  }

 private:
  static void CALLBACK Elapsed(HWND, UINT, UINT_PTR, DWORD) {
    if (KeyHold* hold = RunningHold()) toolkit::AtEventBoundary([hold] { hold->BoundReached(); });
  }
  UINT_PTR id_ = 0;
  std::optional<KeyHold::Clock::time_point> armed_;
};

// A dialog's own loop (a page's message box, the program's questions) hands every message to the
// thread's message filter before it handles it: the keys typed while one is up pass the key path
// first too, so that a scan the operator starts under a notice waits for the page.
class DialogKeys {
 public:
  DialogKeys() { hook_ = SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId()); }
  ~DialogKeys() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  DialogKeys(const DialogKeys&) = delete;
  DialogKeys& operator=(const DialogKeys&) = delete;

 private:
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
    KeyHold* hold = RunningHold();
    if ((code == MSGF_DIALOGBOX || code == MSGF_MESSAGEBOX) && hold && lParam) {
      const MSG& message = *reinterpret_cast<const MSG*>(lParam);
      bool held = false;
      toolkit::AtEventBoundary([&] { held = hold->Take(message); });
      if (held) return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK hook_ = nullptr;
};

// A timer on a message-only window of its own, so that it arrives as WM_TIMER in the loop.
class WindowTimer : public toolkit::TimerPeer {
 public:
  explicit WindowTimer(toolkit::TTimer& timer) : timer_(timer) {
    window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) throw toolkit::Exception(u"The timer's window could not be created");
  }
  ~WindowTimer() override { DestroyWindow(window_); }
  WindowTimer(const WindowTimer&) = delete;
  WindowTimer& operator=(const WindowTimer&) = delete;

  void Start(unsigned ms) override {
    if (!SetTimer(window_, kTimerId, ms, nullptr)) {
      throw toolkit::Exception(u"No timer is left to start");
    }
  }
  void Stop() override { KillTimer(window_, kTimerId); }
  void Elapsed() {
    toolkit::AtEventBoundary([&] { timer_.Tick(); });
  }

 private:
  toolkit::TTimer& timer_;
  HWND window_ = nullptr;
};

class Win32Backend;

// The main window's message loop as the key path sees it: which window is the page's, whether a
// dialog is up, the donation's steps on the control's document, the replay of released keys on
// the loop's road, the bound's timer and the status bar and list.
class MainLoop final : public KeyHold::MessageLoop {
 public:
  MainLoop(Win32Backend& backend, toolkit::TForm& form, NotSentView& notSent)
      : backend_(backend), form_(form), notSent_(notSent), hold_(*this) {}
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  KeyHold& Hold() { return hold_; }

  bool ForPage(HWND window) const override { return IsBrowserWindow(window); }
  // A modal dialog disables the window that owns it.
  bool InDialog() const override {
    HWND main = FormHandle(form_);
    return main && !IsWindowEnabled(main);
  }
  void RunStep(const ElementCall& call) override { RunElementCall(call); }
  bool Usable(const std::vector<ElementCall>& calls) override { return TopDocumentUsable(calls); }
  HWND ReleaseTo(HWND typedInto) override {
    HWND focus = GetFocus();
    if (IsBrowserWindow(focus)) return focus;
    // The window it was typed into went with the old document: the page's window now.
    if (!IsWindow(typedInto)) {
      if (HWND page = BrowserDocumentWindow()) return page;
    }
    return typedInto;
  }
  void Deliver(MSG& message) override;
  // Posted messages come before the keyboard's: the key is back in the dialog's loop before the
  // next one typed.
  bool SendsBackToDialog() const override { return true; }
  bool SendToDialog(const MSG& message) override {
    return IsWindow(message.hwnd) &&
           PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
  }
  void Arm(std::optional<KeyHold::Clock::time_point> deadline) override { bound_.Arm(deadline); }
  void Notice(const std::u16string& text) override { notSent_.Notice(text); }
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) override {
    notSent_.Named(keys, naming);
  }
  void Donated(const std::u32string& key, std::uint32_t typed) override {
    notSent_.Donated(key, typed);
  }
  void Counted(int delta) override { notSent_.Counted(delta); }

 private:
  Win32Backend& backend_;
  toolkit::TForm& form_;
  NotSentView& notSent_;
  KeyHold hold_;
  BoundTimer bound_;
};

class Win32Backend : public toolkit::Backend {
 public:
  void Initialize(toolkit::TApplication& app) override {
    app_ = &app;
    // A single-threaded apartment before any window is built.
    apartment_.emplace();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                          ICC_STANDARD_CLASSES |
                                                          ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterWindowClasses(GetModuleHandleW(nullptr));
  }

  std::unique_ptr<toolkit::ControlPeer> CreatePeer(toolkit::TControl& control) override {
    return CreateControlPeer(control);
  }

  std::unique_ptr<toolkit::TimerPeer> CreateTimerPeer(toolkit::TTimer& timer) override {
    return std::make_unique<WindowTimer>(timer);
  }

  void ShowMainForm(toolkit::TForm& form) override {
    HWND window = FormHandle(form);
    if (!window) return;
    ShowWindow(window, form.WindowState == toolkit::TWindowState::Minimized   ? SW_SHOWMINNOACTIVE
                       : form.WindowState == toolkit::TWindowState::Maximized ? SW_SHOWMAXIMIZED
                                                                              : SW_SHOWNORMAL);
    // The layout's size and the frame around it can run off a small screen.
    FitWorkArea(window);
    UpdateWindow(window);
  }

  // Each message from the queue meets the browser's keys first (they never donate), then a
  // window a page opened takes its own keys; neither they nor any other key bound outside the
  // main window reach the filter, so they never donate. Then the key path: a key for the page
  // waits there while the page is busy with an Enter's donation. Then the filter; unless it is
  // dropped there or was the donation's Enter, a key goes to the page's accelerators when bound
  // for the browser, then to dialog-key handling (Enter on a push button is ours, Tab and the
  // arrows the dialog manager's), and only then is it translated and dispatched. Held keys, once
  // let go, take the same road after the message that let them go.
  void RunMessageLoop(toolkit::TForm& form) override {
    NotSentView notSent;
    MainLoop loop(*this, form, notSent);
    KeyHold& hold = loop.Hold();
    // Whatever ends the loop, its key path goes with it.
    struct Unset {
      KeyHold*& hold;
      ~Unset() { hold = nullptr; }
    };
    running_ = &hold;
    const Unset unset{running_};
    notSent.atRisk = [&hold] { return hold.AtRisk(); };
    DialogKeys dialogKeys;
    AttachKeyHold(&hold);
    SetElementCallObserver(&hold);
    const BrowserKeys browserKeys(FrontEndOf(form));
    // Owned by the main window: they go with it.
    PageWindows pageWindows(FormHandle(form));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (notSent.Shortcut(message, FormHandle(form))) continue;
      const bool own = (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
                       browserKeys.Take(message, ModifiersNow());
      // The system learns that Alt went with another key: its release alone would put the
      // window in menu mode, where the next keys of a scan would go.
      if (own && message.message == WM_SYSKEYDOWN) {
        DefWindowProcW(message.hwnd, message.message, message.wParam, message.lParam);
      }
      if (own || pageWindows.TakeKey(message)) {
        // Done.
      } else if (KeyForAnotherWindow(message, FormHandle(form))) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      } else if (!hold.Take(message)) {
        Deliver(message, form, hold);
      }
      hold.ReleaseDue();
      notSent.Waiting(hold.gate().WaitingScans());
    }
    SetElementCallObserver(nullptr);
    AttachKeyHold(nullptr);
  }

  KeyHold* Running() const { return running_; }

  void ShowErrorBox(const toolkit::UnicodeString& title,
                    const toolkit::UnicodeString& text) override {
    HWND main = nullptr;
    if (app_ && app_->MainForm()) main = FormHandle(*app_->MainForm());
    const KeyboardBackAfterBox keyboard(main);
    MessageBoxW(main && IsWindowVisible(main) ? main : nullptr, Wide(text), Wide(title),
                MB_OK | MB_ICONSTOP);
  }

  std::string ExeName() const override {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                              static_cast<DWORD>(path.size()));
      if (length == 0) return "Varquelo.exe";
      if (length < path.size()) {
        path.resize(length);
        return toolkit::UnicodeToUtf8(path);
      }
      path.resize(path.size() * 2);
    }
  }

  int ScreenPixelsPerInch() const override {
    HDC screen = GetDC(nullptr);
    const int ppi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return ppi > 0 ? ppi : 96;
  }

  int StartupShowCommand() const override {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  }

 private:
  friend class MainLoop;

  // The filter, once, then the usual road.
  void Deliver(MSG& message, toolkit::TForm& form, KeyHold& hold) {
    const KeyHold::Passing passing(hold, message);
    toolkit::TMsg msg;
    msg.hwnd = message.hwnd;
    msg.message = message.message;
    msg.wParam = message.wParam;
    msg.lParam = message.lParam;
    msg.time = message.time;
    msg.pt = {message.pt.x, message.pt.y};
    hold.FilterBegins(message);
    const bool dropped = app_->FilterMessage(msg);
    hold.FilterEnds(!dropped);
    // The Enter whose click found the donate button was the donation: on to the control, the
    // page would donate the key a second time.
    if (dropped || hold.EnterTaken()) return;
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
      if (OfferKeyToBrowser(message) || ButtonTakesEnter(message)) return;
      HWND main = FormHandle(form);
      if (main && (message.hwnd == main || IsChild(main, message.hwnd)) &&
          IsDialogMessageW(main, &message)) {
        return;
      }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  toolkit::TApplication* app_ = nullptr;
  std::optional<OleApartment> apartment_;
  // The key path of the loop while it runs.
  KeyHold* running_ = nullptr;
};

KeyHold* RunningHold() {
  if (!toolkit::Application) return nullptr;
  auto* backend = dynamic_cast<Win32Backend*>(&toolkit::Application->Platform());
  return backend ? backend->Running() : nullptr;
}

void MainLoop::Deliver(MSG& message) {
  backend_.Deliver(message, form_, hold_);
  // The donation's Enter was not translated: nothing of it is queued.
  if (hold_.EnterTaken()) return;
  // The characters its translation posted go before the next held key.
  MSG character;
  while (PeekMessageW(&character, message.hwnd, WM_CHAR, WM_DEADCHAR, PM_REMOVE) ||
         PeekMessageW(&character, message.hwnd, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE)) {
    backend_.Deliver(character, form_, hold_);
  }
}

}  // namespace

LRESULT CALLBACK TimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* timer =
        static_cast<WindowTimer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer));
  } else if (message == WM_TIMER && wParam == kTimerId) {
    if (auto* timer = reinterpret_cast<WindowTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      timer->Elapsed();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32

std::unique_ptr<toolkit::Backend> CreateBackend() {
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace platform
