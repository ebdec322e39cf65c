// The web browser control (IWebBrowser2) hosted in place behind the layer's TWebBrowser.
#pragma once

#include <windows.h>

#include <functional>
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

// Runs an action of the operator's (a key in the address box, a button pressed) at the event
// boundary: when it asked a browser to navigate, that browser's page takes the keyboard, as in a
// browser, so that the next scan goes to the page's own focus.
void HandKeyboardAfter(const std::function<void()>& action);

// The first browser's page is loaded again (F5, Ctrl+R), asking first when that sends a form
// again; an operator's navigation, as the address box's.
void ReloadPage();

// The page of the browser that holds the window, or of the one inside it, takes the keyboard;
// false when there is none.
bool FocusPageOf(HWND window);

// The sink the browser's control raises its events on; the tests raise them there as the
// control would, Wine's control having no page to raise them.
IDispatch* EventSinkOf(const browser::TWebBrowser& control);

// The innermost window of the first browser, where its document takes keys; null without one.
HWND BrowserDocumentWindow();

// The first browser's document is parsed and has the elements the calls name.
bool TopDocumentUsable(const std::vector<ElementCall>& calls);

// Calls Item(name, index).member() through the document chain of the first browser.
void RunElementCall(const ElementCall& call);

// The object the two calls above start the document chain from instead of the first browser's
// control, until it is set back to null: the tests give a page of their own there, Wine's
// control having no HTML engine to load one.
void StandInDocumentChain(ComPtr<IDispatch> control);

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32
