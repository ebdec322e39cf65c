// The web browser control (IWebBrowser2) hosted in place behind the layer's TWebBrowser.
#pragma once

#include <windows.h>

#include <memory>

#include "browser/WebBrowser.h"

namespace platform::win32 {

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& control);

// Offers a key message bound for a browser's window (or a window inside it) to the page's
// accelerator translation; true when the page took it.
bool OfferKeyToBrowser(MSG& message);

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32
