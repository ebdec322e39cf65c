#include "platform/win32/Browser.h"

#include <exdisp.h>
#include <ocidl.h>
#include <oleidl.h>

#include <algorithm>
#include <vector>

#include "platform/win32/Automation.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Com.h"
#include "platform/win32/Notice.h"
#include "platform/win32/OleContainer.h"
#include "platform/win32/WindowPeer.h"

namespace platform::win32 {

namespace {

class BrowserHost;
std::vector<BrowserHost*> liveBrowsers;
KeyHold* keyHold = nullptr;

class BrowserHost : public PeerOf<browser::BrowserPeer> {
 public:
  explicit BrowserHost(browser::TWebBrowser& control) : PeerOf(control) {
    Check(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                           reinterpret_cast<void**>(object_.Put())),
          u"The web browser control could not be created");
    site_ = ComPtr<OleSite>::Adopt(new OleSite(nullptr));
    Check(object_->SetClientSite(site_.Get()), u"The web browser control refused its site");
    browser_ = object_.As<IWebBrowser2>(IID_IWebBrowser2);
    if (!browser_) throw toolkit::Exception(u"The web browser control has no IWebBrowser2");
    events_ = ComPtr<BrowserEvents>::Adopt(new BrowserEvents(control));
    if (auto points = object_.As<IConnectionPointContainer>(IID_IConnectionPointContainer)) {
      if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point_.Put())) &&
          FAILED(point_->Advise(static_cast<IDispatch*>(events_.Get()), &cookie_))) {
        point_.Reset();
      }
    }
    if (!point_) throw toolkit::Exception(u"The web browser control sends no events");
    identity_ = object_.As<IUnknown>(IID_IUnknown);
    events_->FollowDocuments(keyHold, identity_.Get());
    liveBrowsers.push_back(this);
  }

  ~BrowserHost() override {
    Close();
    liveBrowsers.erase(std::remove(liveBrowsers.begin(), liveBrowsers.end(), this),
                       liveBrowsers.end());
  }

  void CreateHandle() override {
    CreateChild(kBrowserHostClass, WS_CLIPCHILDREN);
    site_->SetHost(window_);
    RECT area;
    GetClientRect(window_, &area);
    Check(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, window_, &area),
          u"The web browser control could not be shown");
  }

  void BoundsChanged() override {
    PeerOf::BoundsChanged();
    if (!object_) return;
    if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
      RECT area;
      GetClientRect(window_, &area);
      inPlace->SetObjectRects(&area, &area);
    }
  }

  void SetFocus() override {
    if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
      HWND inner = nullptr;
      if (SUCCEEDED(inPlace->GetWindow(&inner)) && inner) {
        ::SetFocus(inner);
        return;
      }
    }
    PeerOf::SetFocus();
  }

  // The user's navigations end what the status bar told of the page before.
  void Navigate(const toolkit::UnicodeString& url) override {
    Require();
    ClearNotice();
    Bstr address(url);
    Variant flags = Omitted(), frame = Omitted(), postData = Omitted(), headers = Omitted();
    Check(
        browser_->Navigate(address.Get(), flags.Get(), frame.Get(), postData.Get(), headers.Get()),
        u"Navigate");
    // Keys held for the page it leaves are not typed into the one it opens.
    if (keyHold) keyHold->OperatorNavigates();
  }
  void GoBack() override {
    Require();
    ClearNotice();
    Check(browser_->GoBack(), u"GoBack");
    if (keyHold) keyHold->OperatorNavigates();
  }
  void GoForward() override {
    Require();
    ClearNotice();
    Check(browser_->GoForward(), u"GoForward");
    if (keyHold) keyHold->OperatorNavigates();
  }
  void SetSilent(bool silent) override {
    Require();
    ComDispatchObject(ComPtr<IDispatch>(browser_.Get())).PutProperty(kSilent, silent);
  }
  browser::DispatchPtr ControlDispatch() override {
    Require();
    return WrapDispatch(browser_.Get());
  }

  bool Owns(HWND window) const {
    return window_ && window && (window == window_ || IsChild(window_, window));
  }
  void Follow(KeyHold* hold) {
    if (events_) events_->FollowDocuments(hold, identity_.Get());
  }

  bool OfferKey(MSG& message) {
    if (!object_ || !Owns(message.hwnd)) return false;
    auto active = object_.As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
    return active && active->TranslateAccelerator(&message) == S_OK;
  }

  // Lets the control go: its events stop, it leaves its window, every reference is released.
  void Close() {
    if (point_) {
      point_->Unadvise(cookie_);
      point_.Reset();
    }
    if (events_) events_->Detach();
    events_.Reset();
    if (object_) {
      if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
        inPlace->InPlaceDeactivate();
      }
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
    }
    if (site_) site_->SetHost(nullptr);
    site_.Reset();
    browser_.Reset();
    identity_.Reset();
    object_.Reset();
  }

 private:
  void Require() const {
    if (!browser_) throw toolkit::Exception(u"The web browser control has been closed");
  }

  ComPtr<IOleObject> object_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IUnknown> identity_;
  ComPtr<OleSite> site_;
  ComPtr<BrowserEvents> events_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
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
  if (liveBrowsers.empty()) return nullptr;
  HWND window = liveBrowsers.front()->Handle();
  // The control's windows nest one in the other, the document's innermost.
  while (window) {
    HWND child = GetWindow(window, GW_CHILD);
    if (!child) break;
    window = child;
  }
  return window;
}

bool TopDocumentUsable(const std::vector<ElementCall>& calls) {
  return !liveBrowsers.empty() && DocumentUsable(liveBrowsers.front()->ControlDispatch(), calls);
}

void RunElementCall(const ElementCall& call) {
  if (!liveBrowsers.empty()) CallElement(liveBrowsers.front()->ControlDispatch(), call);
}

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // The window goes before the peer when the main window closes: the control leaves first.
    if (auto* host = dynamic_cast<BrowserHost*>(HostOf(window))) host->Close();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace platform::win32
