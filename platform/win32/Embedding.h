// One web browser control embedded in a window of ours: the control's object with our OLE site
// and our event sink connected, shown in place in a host window, and let go again. The main
// window's browser and the windows a page opens each hold one.
#pragma once

#include <exdisp.h>
#include <ocidl.h>
#include <oleidl.h>

#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Com.h"
#include "platform/win32/OleContainer.h"

namespace platform::win32 {

class EmbeddedBrowser {
 public:
  // Creates the control, gives it our site and connects the sink: raises the layer's error when
  // any of it fails. `refuses`: the keys the control may not act on by itself.
  explicit EmbeddedBrowser(ComPtr<BrowserEvents> events, OleSite::KeyRule refuses = {});
  ~EmbeddedBrowser() { Close(); }
  EmbeddedBrowser(const EmbeddedBrowser&) = delete;
  EmbeddedBrowser& operator=(const EmbeddedBrowser&) = delete;

  // Shows the control in place, filling the host window.
  void Show(HWND host);
  // Fits the control to the host window's client area.
  void Fit(HWND host);
  // The page takes the keyboard: the control's innermost window, where its document takes keys.
  void Focus(HWND host);
  // Offers a key message bound for a window inside the host to the page's accelerators: true
  // when the page took it.
  bool OfferKey(MSG& message);

  IWebBrowser2* Browser() const { return browser_.Get(); }
  // The control's COM identity, which tells its own events from its frames'.
  IUnknown* Identity() const { return identity_.Get(); }
  BrowserEvents* Events() const { return events_.Get(); }

  // Lets the control go: its events stop, it leaves its window, every reference is released.
  void Close();

 private:
  ComPtr<IOleObject> object_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IUnknown> identity_;
  ComPtr<OleSite> site_;
  ComPtr<BrowserEvents> events_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// The innermost window under a window: the control's windows nest one in the other, the
// document's innermost. The window itself when it has none.
HWND InnermostWindow(HWND window);

}  // namespace platform::win32
