// The web browser control (IWebBrowser2) hosted in place behind the layer's TWebBrowser.
#pragma once

#include <windows.h>

#include <memory>

#include "browser/WebBrowser.h"
#include "platform/win32/KeyHold.h"

namespace platform::win32 {

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& control);

// Offers a key message bound for a browser's window (or a window inside it) to the page's
// accelerator translation; true when the page took it.
bool OfferKeyToBrowser(MSG& message);

// The key gate that the browsers' navigations and documents are told to; none detaches it.
void AttachKeyHold(KeyHold* hold);

// The window is a browser's or one inside it.
bool IsBrowserWindow(HWND window);

// The innermost window of the first browser, where its document takes keys; null without one.
HWND BrowserDocumentWindow();

// The first browser's document is parsed and has the elements the calls name.
bool TopDocumentUsable(const std::vector<ElementCall>& calls);

// Calls Item(name, index).member() through the document chain of the first browser.
void RunElementCall(const ElementCall& call);

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32
