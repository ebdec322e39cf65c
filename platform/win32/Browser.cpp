#include "platform/win32/Browser.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/Automation.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Com.h"
#include "platform/win32/Embedding.h"
#include "platform/win32/Notice.h"
#include "platform/win32/PageWindows.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

namespace platform::win32 {

namespace {

class BrowserHost;
std::vector<BrowserHost*> liveBrowsers;
KeyHold* keyHold = nullptr;

// The host that the operator's action asked to navigate last; reset by each action.
BrowserHost* navigated = nullptr;

class BrowserHost : public PeerOf<browser::BrowserPeer> {
 public:
  explicit BrowserHost(browser::TWebBrowser& control)
      : PeerOf(control),
        embedded_(ComPtr<BrowserEvents>::Adopt(new BrowserEvents(control, Requests()))) {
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
    if (window_ && embedded_.Browser()) {
      embedded_.Focus(window_);
    } else {
      PeerOf::SetFocus();
    }
  }

  // The user's navigations end what the status bar told of the page before.
  void Navigate(const toolkit::UnicodeString& url) override {
    IWebBrowser2& browser = Require();
    ClearNotice();
    Bstr address(url);
    Variant flags = Omitted(), frame = Omitted(), postData = Omitted(), headers = Omitted();
    Check(browser.Navigate(address.Get(), flags.Get(), frame.Get(), postData.Get(), headers.Get()),
          u"Navigate");
    Navigated();
  }
  void GoBack() override {
    IWebBrowser2& browser = Require();
    ClearNotice();
    Check(browser.GoBack(), u"GoBack");
    Navigated();
  }
  void GoForward() override {
    IWebBrowser2& browser = Require();
    ClearNotice();
    Check(browser.GoForward(), u"GoForward");
    Navigated();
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
  void Navigated() {
    navigated = this;
    // Keys held for the page it leaves are not typed into the one it opens.
    if (keyHold) keyHold->OperatorNavigates();
  }
  static WindowRequests Requests() {
    WindowRequests requests;
    requests.open = [](const std::optional<std::u16string>& url) { return OpenPageWindow(url); };
    return requests;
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
    if (host->Handle() && (host->Owns(window) || IsChild(window, host->Handle()))) {
      host->SetFocus();
      return true;
    }
  }
  return false;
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
  if (message == WM_DESTROY) {
    // The window goes before the peer when the main window closes: the control leaves first.
    if (auto* host = dynamic_cast<BrowserHost*>(HostOf(window))) host->Close();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace platform::win32
