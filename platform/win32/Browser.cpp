#include "platform/win32/Browser.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/Automation.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Com.h"
#include "platform/win32/Embedding.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Notice.h"
#include "platform/win32/PageMessage.h"
#include "platform/win32/PageWindows.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::win32 {

namespace {

class BrowserHost;
// In order of creation, so the front is the oldest browser still alive, the one the first-browser
// functions use. The pointers own nothing: the host's constructor and destructor keep the list
// true.
std::vector<BrowserHost*> liveBrowsers;
KeyHold* keyHold = nullptr;

// The host that the operator's action asked to navigate last; reset by each action.
BrowserHost* navigated = nullptr;

class BrowserHost : public PeerOf<browser::BrowserPeer> {
 public:
  explicit BrowserHost(browser::TWebBrowser& control)
      : PeerOf(control),
        embedded_(ComPtr<BrowserEvents>::Adopt(new BrowserEvents(control, Requests(*this))),
                  [this](const MSG& message) { return RefusesKey(message); }) {
    embedded_.Events()->FollowDocuments(keyHold, embedded_.Identity());
    liveBrowsers.push_back(this);
  }

  ~BrowserHost() override {
    Close();
    if (navigated == this) navigated = nullptr;
    liveBrowsers.erase(std::remove(liveBrowsers.begin(), liveBrowsers.end(), this),
                       liveBrowsers.end());
  }

  void CreateHandle() override {
    CreateChild(kBrowserHostClass, WS_CLIPCHILDREN);
    embedded_.Show(window_);
  }

  void BoundsChanged() override {
    PeerOf::BoundsChanged();
    embedded_.Fit(window_);
  }

  void SetFocus() override {
    // Without a window or a control, as after Close, the base class's plain focus has to do.
    if (window_ && embedded_.Browser()) {
      embedded_.Focus(window_);
    } else {
      PeerOf::SetFocus();
    }
  }

  // The user's navigations end what the status bar told of the page before.
  void Navigate(const toolkit::UnicodeString& url) override {
    IWebBrowser2& browser = Require();
    Bstr address(url);
    Variant flags = Omitted(), frame = Omitted(), postData = Omitted(), headers = Omitted();
    OperatorNavigation(u"Navigate", [&] {
      return browser.Navigate(address.Get(), flags.Get(), frame.Get(), postData.Get(),
                              headers.Get());
    });
  }
  void GoBack() override {
    IWebBrowser2& browser = Require();
    OperatorNavigation(u"GoBack", [&] { return browser.GoBack(); });
  }
  void GoForward() override {
    IWebBrowser2& browser = Require();
    OperatorNavigation(u"GoForward", [&] { return browser.GoForward(); });
  }
  // F5 and Ctrl+R. The answer to a posted form is loaded again only once the operator says the
  // form may be sent again; any other page is opened again from the portal, in its place in
  // the history.
  void Reload() {
    IWebBrowser2& browser = Require();
    if (embedded_.Events()->TopDocumentPosted()) {
      if (!SendFormAgain()) {
        ShowNotice(toolkit::Tr(u"The form was not sent again."));
        return;
      }
      Variant level = ToVariant(static_cast<std::int32_t>(REFRESH_COMPLETELY));
      OperatorNavigation(u"Refresh", [&] { return browser.Refresh2(level.Get()); });
      return;
    }
    BSTR current = nullptr;
    if (FAILED(browser.get_LocationURL(&current)) || !current || !*current) {
      SysFreeString(current);
      OperatorNavigation(u"Refresh", [&] { return browser.Refresh(); });
      return;
    }
    Bstr address(toolkit::UnicodeString(reinterpret_cast<const char16_t*>(current)));
    SysFreeString(current);
    Variant flags = ToVariant(static_cast<std::int32_t>(navNoHistory | navNoReadFromCache));
    Variant frame = Omitted(), postData = Omitted(), headers = Omitted();
    OperatorNavigation(u"Refresh", [&] {
      return browser.Navigate(address.Get(), flags.Get(), frame.Get(), postData.Get(),
                              headers.Get());
    });
  }
  void SetSilent(bool silent) override {
    ComDispatchObject(ComPtr<IDispatch>(&Require())).PutProperty(kSilent, silent);
  }
  browser::DispatchPtr ControlDispatch() override { return WrapDispatch(&Require()); }

  bool Owns(HWND window) const {
    return window_ && window && (window == window_ || IsChild(window_, window));
  }
  void Follow(KeyHold* hold) {
    if (embedded_.Events()) embedded_.Events()->FollowDocuments(hold, embedded_.Identity());
  }
  bool OfferKey(MSG& message) { return Owns(message.hwnd) && embedded_.OfferKey(message); }
  void Close() { embedded_.Close(); }
  IDispatch* EventSink() const { return embedded_.Events(); }

 private:
  IWebBrowser2& Require() const {
    if (!embedded_.Browser()) {
      throw toolkit::Exception(u"The web browser control has been closed");
    }
    return *embedded_.Browser();
  }
  // Keys held for the page it leaves are not typed into the one it opens; told before the
  // control is asked, which announces the load inside the call, so that the wait for a page
  // still arriving applies.
  template <class Call>
  void OperatorNavigation(const char16_t* what, Call call) {
    ClearNotice();
    if (keyHold) keyHold->OperatorNavigates();
    const HRESULT result = call();
    if (FAILED(result) && keyHold) keyHold->NavigationRefused();
    Check(result, what);
    navigated = this;
  }
  bool SendFormAgain() const {
    HWND owner = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
    const KeyboardBackAfterBox keyboard(owner);
    // Narrow texts: the catalogue's tool joins their parts, not those of UTF-16 ones.
    const std::u16string text = toolkit::Utf8ToUnicode(
        toolkit::Tr("This page is the answer to a form that was sent. Opening it again sends the "
                    "form again, and the portal may receive the same donation twice.") +
        "\n\n" + toolkit::Tr("Send the form again?"));
    // The safe answer is the default.
    return MessageBoxW(owner, Wide(text), Wide(ProgramTitle()),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  }
  // The keys the control may not act on by itself in the main window.
  bool RefusesKey(const MSG& message) {
    const bool back = message.wParam == VK_BACK && embedded_.Browser();
    return ControlKeyRefused(message.message, message.wParam, ModifiersNow(),
                             back && FocusTakesText(WrapDispatch(embedded_.Browser())), false);
  }
  static WindowRequests Requests(BrowserHost& host) {
    WindowRequests requests;
    requests.open = [](const std::optional<std::u16string>& url) { return OpenPageWindow(url); };
    requests.topComplete = [&host] { host.NameDocumentMode(); };
    return requests;
  }
  // A donation page in an old document mode: the status bar says so, and what to set.
  void NameDocumentMode() {
    if (!embedded_.Browser()) return;
    using settings::page::kAccessKeyFieldName;
    using settings::page::kDonateButtonName;
    const auto mode = DonationPageDocumentMode(
        WrapDispatch(embedded_.Browser()),
        {{kDonateButtonName, 0, u"click"}, {kAccessKeyFieldName, 0, u"focus"}});
    if (!mode) return;
    const std::u16string notice = DocumentModeNotice(*mode, ProgramFileName());
    if (!notice.empty()) ShowNotice(notice);
  }
  static std::u16string ProgramFileName() {
    std::u16string path(MAX_PATH, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                            static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
  }

  EmbeddedBrowser embedded_;
};

}  // namespace

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& control) {
  return std::make_unique<BrowserHost>(control);
}

bool OfferKeyToBrowser(MSG& message) {
  for (BrowserHost* host : liveBrowsers) {
    if (host->OfferKey(message)) return true;
  }
  return false;
}

void AttachKeyHold(KeyHold* hold) {
  keyHold = hold;
  for (BrowserHost* host : liveBrowsers) host->Follow(hold);
}

bool IsBrowserWindow(HWND window) {
  return std::any_of(liveBrowsers.begin(), liveBrowsers.end(),
                     [window](const BrowserHost* host) { return host->Owns(window); });
}

HWND BrowserDocumentWindow() {
  return liveBrowsers.empty() ? nullptr : InnermostWindow(liveBrowsers.front()->Handle());
}

void HandKeyboardAfter(const std::function<void()>& action) {
  // Actions can nest, so the outer one's mark is set aside and put back afterwards. If an action
  // navigates browser X and then runs an inner one that navigates nothing, the inner call finds
  // null and moves no focus, and X is still marked for the outer call.
  BrowserHost* before = std::exchange(navigated, nullptr);
  toolkit::AtEventBoundary(action);
  BrowserHost* host = std::exchange(navigated, before);
  // Still there: the action's own handlers may have closed it.
  if (host && std::find(liveBrowsers.begin(), liveBrowsers.end(), host) != liveBrowsers.end()) {
    host->SetFocus();
  }
}

bool FocusPageOf(HWND window) {
  for (BrowserHost* host : liveBrowsers) {
    // The window may lie inside the browser or around it: a form passes its own handle when it is
    // activated, and the oldest browser within it then takes the keyboard.
    if (host->Handle() && (host->Owns(window) || IsChild(window, host->Handle()))) {
      host->SetFocus();
      return true;
    }
  }
  return false;
}

void ReloadPage() {
  if (!liveBrowsers.empty()) liveBrowsers.front()->Reload();
}

IDispatch* EventSinkOf(const browser::TWebBrowser& control) {
  auto* host = dynamic_cast<BrowserHost*>(control.Peer());
  return host ? host->EventSink() : nullptr;
}

namespace {
ComPtr<IDispatch> standIn;

std::optional<browser::DispatchPtr> ChainStart() {
  if (standIn) return WrapDispatch(standIn.Get());
  if (liveBrowsers.empty()) return std::nullopt;
  return liveBrowsers.front()->ControlDispatch();
}
}  // namespace

bool TopDocumentUsable(const std::vector<ElementCall>& calls) {
  const auto start = ChainStart();
  return start && DocumentUsable(*start, calls);
}

void RunElementCall(const ElementCall& call) {
  if (const auto start = ChainStart()) CallElement(*start, call);
}

void StandInDocumentChain(ComPtr<IDispatch> control) {
  standIn = std::move(control);
}

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_DESTROY reaches a parent before its children, so the control's own windows still exist
  // here. The destructor calls Close again later, so Close must bear a second call.
  if (message == WM_DESTROY) {
    // The window goes before the peer when the main window closes: the control leaves first.
    if (auto* host = dynamic_cast<BrowserHost*>(HostOf(window))) host->Close();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace platform::win32
