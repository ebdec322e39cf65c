/*
 * Keeps a list of top-level windows, each owning an embedded browser, and decides which addresses
 * may open in them. A request comes through OpenPageWindow to the current PageWindows, whose Open
 * makes a Window or takes up one still waiting hidden. An address known at once is judged there, a
 * later one in the control's navigation event. Closing runs through the window procedure:
 * WM_DESTROY closes the control, then WM_NCDESTROY has Forget delete the Window. Code that may be
 * running inside a Window therefore posts WM_CLOSE rather than destroying it directly.
 */
#include "platform/win32/PageWindows.h"

#include <algorithm>

#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Embedding.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Notice.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::win32 {

namespace {

// The PageWindows constructed last, which the free functions below go through; null before the
// first and after that one is destroyed.
PageWindows* current = nullptr;

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void Refused(const std::u16string& url) {
  // Translators: {} is the address the page asked to open.
  ShowNotice(toolkit::Tr(u"A page was refused a window for {}", {url}));
}

}  // namespace

bool OpensInWindowOfItsOwn(const std::u16string& url) {
  return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://");
}

bool OpensEmpty(const std::u16string& url) {
  constexpr std::u16string_view kBlank = u"about:blank";
  // With the lengths equal, the prefix test compares the whole text: "About:Blank" counts as
  // empty, "about:blank#a" does not.
  return url.empty() || (url.size() == kBlank.size() && StartsWithNoCase(url, kBlank));
}

class PageWindows::Window {
 public:
  Window(PageWindows& windows, bool judged)
      : windows_(windows),
        judged_(judged),
        embedded_(ComPtr<BrowserEvents>::Adopt(new BrowserEvents(Requests())),
                  [this](const MSG& message) { return RefusesKey(message); }) {
    // The object travels as the creation parameter, so that Proc can find it while CreateWindowExW
    // is still running. embedded_ is already built by then, as the messages of creation may reach
    // it.
    window_ = CreateWindowExW(0, kPageWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              windows.main_, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) throw toolkit::Exception(u"A window for the page could not be created");
    try {
      embedded_.Events()->FollowDocuments(nullptr, embedded_.Identity());
      embedded_.Show(window_);
      // Named targets of later links find this browser.
      embedded_.Browser()->put_RegisterAsBrowser(VARIANT_TRUE);
    } catch (...) {
      // Cutting the link first sends the last messages to DefWindowProcW: Proc must not call
      // Forget for an object whose constructor failed. The destructor will not run either, so the
      // window has to go here.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
      throw;
    }
  }
  ~Window() {
    embedded_.Close();
    // Null when the window was closed through Proc, which clears it before Forget; otherwise the
    // window is destroyed here, with the link cut so that Forget is not entered again.
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return window_; }
  bool Waiting() const { return !judged_; }
  void Judged() { judged_ = true; }

  ComPtr<IDispatch> Application() {
    ComPtr<IDispatch> application;
    if (FAILED(embedded_.Browser()->get_Application(application.Put())) || !application) {
      application = embedded_.Browser() ? ComPtr<IDispatch>(embedded_.Browser()) : nullptr;
    }
    return application;
  }

  // Beside the main window, on the right of its screen's work area; the keyboard stays where
  // it is.
  void ShowBeside() {
    // A window already on the screen stays where the user has put it.
    if (IsWindowVisible(window_)) return;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(windows_.main_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    // Multiplied before dividing, since these are integers: at 40 percent, 1920 gives 768, while
    // 40 / 100 on its own would be 0.
    const int width =
        std::max<int>((work.right - work.left) * settings::receipts::kWidthPercent / 100,
                      settings::receipts::kMinWidthPx);
    const int height = (work.bottom - work.top) * settings::receipts::kHeightPercent / 100;
    const int margin = (work.right - work.left) / settings::receipts::kMarginPerWidth;
    SetWindowPos(window_, nullptr, work.right - width - margin,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
  }

  bool TakeKey(MSG& message) {
    const Modifiers held = ModifiersNow();
    if (ClosesPageWindow(message.message, message.wParam, held)) {
      // Posted, because closing deletes this Window, and both this method and the caller's loop
      // over the windows are still running.
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return true;
    }
    if (embedded_.OfferKey(message)) return true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
  }

  void FocusPage() { embedded_.Focus(window_); }
  // A receipt may be printed from its window; nothing else of the control's own keys goes.
  bool RefusesKey(const MSG& message) {
    // Only Backspace depends on whether the focus takes text, so the page is asked about it for
    // that key alone.
    const bool back = message.wParam == VK_BACK && embedded_.Browser();
    return ControlKeyRefused(message.message, message.wParam, ModifiersNow(),
                             back && FocusTakesText(WrapDispatch(embedded_.Browser())), true);
  }
  IDispatch* EventSink() const { return embedded_.Events(); }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE has stored the pointer, or after it was cleared; they
    // get the default handling.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_SIZE:
        self->embedded_.Fit(window);
        return 0;
      case WM_ACTIVATE:
        // The low word tells whether the window is activated, the high word whether it is
        // minimised. The child that had the focus is remembered on leaving and gets it back on
        // return, if it still exists inside this window; otherwise the page does.
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(window, focus)) self->lastFocus_ = focus;
        } else if (!HIWORD(wParam)) {
          HWND last = self->lastFocus_;
          if (last && IsWindow(last) && IsChild(window, last)) {
            SetFocus(last);
          } else {
            self->FocusPage();
          }
        }
        return 0;
      case WM_SETFOCUS:
        // The window itself has nothing to type into: its page has.
        self->FocusPage();
        return 0;
      case WM_CLOSE:
        // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so self is deleted by
        // now and must not be used after it.
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        // The control leaves before its window.
        self->embedded_.Close();
        return 0;
      case WM_NCDESTROY: {
        // The order matters: Forget deletes self, whose destructor must find window_ null or it
        // would destroy the window a second time. After it only the procedure's own arguments are
        // used.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        self->windows_.Forget(self);
        break;
      }
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  WindowRequests Requests() {
    WindowRequests requests;
    requests.open = [](const std::optional<std::u16string>& url) { return OpenPageWindow(url); };
    requests.topNavigating = [this](const std::u16string& url) {
      // A window opened without an address may first go to about:blank: it shows and stays
      // unjudged. A following https address is then judged and let through, while a mailto address
      // gets the notice, a posted close and false.
      if (judged_) return true;
      // An empty window shows, for the page to write a receipt into; where it goes next is
      // judged as if it had not.
      if (OpensEmpty(url)) {
        ShowBeside();
        return true;
      }
      judged_ = true;
      if (OpensInWindowOfItsOwn(url)) {
        ShowBeside();
        return true;
      }
      Refused(url);
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return false;
    };
    // Never closed inside its own control's event: a message later.
    requests.closing = [this] { return PostMessageW(window_, WM_CLOSE, 0, 0) != FALSE; };
    requests.title = [this](const std::u16string& title) {
      if (window_) SetWindowTextW(window_, Wide(title));
    };
    return requests;
  }

  PageWindows& windows_;
  bool judged_;
  HWND window_ = nullptr;
  HWND lastFocus_ = nullptr;
  EmbeddedBrowser embedded_;
};

PageWindows::PageWindows(HWND main) : main_(main) {
  WNDCLASSEXW type = {};
  type.cbSize = sizeof type;
  type.lpfnWndProc = Window::Proc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));
  type.lpszClassName = kPageWindowClass;
  // The class outlives a PageWindows, so a second one in the same process finds it registered,
  // which is no failure.
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw toolkit::Exception(u"A window class could not be registered");
  }
  current = this;
}

PageWindows::~PageWindows() {
  // Cleared first, so that a page asking for a window during the closing is refused instead of
  // adding to the list being emptied.
  if (current == this) current = nullptr;
  while (!windows_.empty()) {
    const std::size_t before = windows_.size();
    if (HWND window = windows_.back()->Handle()) DestroyWindow(window);
    // Destroying a window normally removes its entry through Forget. If the list has not shrunk,
    // the entry is dropped here, or the loop would never end.
    if (windows_.size() == before) windows_.pop_back();
  }
}

ComPtr<IDispatch> PageWindows::Open(const std::optional<std::u16string>& url) {
  if (url && !OpensInWindowOfItsOwn(*url) && !OpensEmpty(*url)) {
    Refused(*url);
    return nullptr;
  }
  // A window made for the request's NewWindow2 is the one its NewWindow3 asks for.
  Window* window = nullptr;
  for (const auto& open : windows_) {
    if (open->Waiting() && !IsWindowVisible(open->Handle())) window = open.get();
  }
  if (!window) {
    windows_.push_back(std::make_unique<Window>(*this, false));
    window = windows_.back().get();
  }
  // Without an address the window stays hidden and waiting. With about:blank it shows but is still
  // to be judged, and with a web address it is judged already, so its first navigation passes.
  if (url) {
    if (!OpensEmpty(*url)) window->Judged();
    window->ShowBeside();
  }
  return window->Application();
}

bool PageWindows::TakeKey(MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd) {
    return false;
  }
  // The keyboard focus is usually in a child window of the control, so the windows are compared by
  // their top-level ancestor.
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  for (const auto& window : windows_) {
    // Returns straight from the loop: handling the key can change the list, after which the
    // iteration could not go on.
    if (window->Handle() == root) return window->TakeKey(message);
  }
  return false;
}

bool PageWindows::FocusPageOf(HWND inside) {
  if (!inside) return false;
  HWND root = GetAncestor(inside, GA_ROOT);
  for (const auto& window : windows_) {
    if (window->Handle() == root) {
      window->FocusPage();
      return true;
    }
  }
  return false;
}

std::vector<HWND> PageWindows::Windows() const {
  std::vector<HWND> open;
  for (const auto& window : windows_) open.push_back(window->Handle());
  return open;
}

IDispatch* PageWindows::EventSink(HWND window) const {
  for (const auto& open : windows_) {
    // Compares the handle as given, unlike FocusPageOf: a child window's handle finds nothing
    // here.
    if (open->Handle() == window) return open->EventSink();
  }
  return nullptr;
}

void PageWindows::Forget(Window* window) {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [window](const auto& open) { return open.get() == window; });
  if (found == windows_.end()) return;
  // Out of the list first: its destructor may come back here.
  std::unique_ptr<Window> gone = std::move(*found);
  windows_.erase(found);
}

IDispatch* PageWindowEventSink(HWND window) {
  return current ? current->EventSink(window) : nullptr;
}

bool FocusPageWindowOf(HWND window) {
  return current && current->FocusPageOf(window);
}

ComPtr<IDispatch> OpenPageWindow(const std::optional<std::u16string>& url) {
  if (!current) {
    // A request without an address is refused silently, as the notice would have no address to
    // name.
    if (url) Refused(*url);
    return nullptr;
  }
  return current->Open(url);
}

}  // namespace platform::win32
