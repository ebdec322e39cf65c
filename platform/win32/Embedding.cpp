#include "platform/win32/Embedding.h"

#include "toolkit/Types.h"

namespace platform::win32 {

EmbeddedBrowser::EmbeddedBrowser(ComPtr<BrowserEvents> events, OleSite::KeyRule refuses)
    : events_(std::move(events)) {
  Check(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                         reinterpret_cast<void**>(object_.Put())),
        u"The web browser control could not be created");
  site_ = ComPtr<OleSite>::Adopt(new OleSite(nullptr, std::move(refuses)));
  Check(object_->SetClientSite(site_.Get()), u"The web browser control refused its site");
  browser_ = object_.As<IWebBrowser2>(IID_IWebBrowser2);
  if (!browser_) throw toolkit::Exception(u"The web browser control has no IWebBrowser2");
  if (auto points = object_.As<IConnectionPointContainer>(IID_IConnectionPointContainer)) {
    if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point_.Put())) &&
        FAILED(point_->Advise(static_cast<IDispatch*>(events_.Get()), &cookie_))) {
      point_.Reset();
    }
  }
  if (!point_) throw toolkit::Exception(u"The web browser control sends no events");
  identity_ = object_.As<IUnknown>(IID_IUnknown);
}

void EmbeddedBrowser::Show(HWND host) {
  // Set before the verb, because in-place activation calls back into the site.
  site_->SetHost(host);
  RECT area;
  GetClientRect(host, &area);
  Check(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, host, &area),
        u"The web browser control could not be shown");
}

void EmbeddedBrowser::Fit(HWND host) {
  if (!object_) return;
  if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
    RECT area;
    GetClientRect(host, &area);
    // Position and clip are the same rectangle, so nothing is cut off: an 800 by 600 client area
    // gives 0, 0, 800, 600 for both.
    inPlace->SetObjectRects(&area, &area);
  }
}

void EmbeddedBrowser::Focus(HWND host) {
  HWND window = nullptr;
  if (auto inPlace = object_.As<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
    if (FAILED(inPlace->GetWindow(&window))) window = nullptr;
  }
  if (!window) window = host;
  // The document's own window restores the page's focus (its autofocus field) when it gets
  // the keyboard.
  HWND target = InnermostWindow(window);
  // Asked again from the window's own WM_SETFOCUS once the control has gone.
  if (GetFocus() != target) ::SetFocus(target);
}

bool EmbeddedBrowser::OfferKey(MSG& message) {
  if (!object_) return false;
  auto active = object_.As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
  // S_FALSE, also a success code, means the key was not taken, hence the exact comparison.
  return active && active->TranslateAccelerator(&message) == S_OK;
}

// A second call, such as the destructor's, finds the pointers null and does nothing.
void EmbeddedBrowser::Close() {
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
    // Makes the control drop its reference to the site.
    object_->SetClientSite(nullptr);
  }
  if (site_) site_->SetHost(nullptr);
  site_.Reset();
  browser_.Reset();
  identity_.Reset();
  object_.Reset();
}

// Follows the topmost child at each level; null gives null.
HWND InnermostWindow(HWND window) {
  while (window) {
    HWND child = GetWindow(window, GW_CHILD);
    if (!child) break;
    window = child;
  }
  return window;
}

}  // namespace platform::win32
