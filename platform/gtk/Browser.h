// The web browser control on WebKitGTK.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "browser/WebBrowser.h"
#include "platform/gtk/Engine.h"

namespace platform::gtk {

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& browser);

class BrowserShell;

// What the program has one of on the key's road: the window's key path, which the browser's view
// reports its pages to, the depth of the modal loops, the browser controls. The backend owns it,
// as the application object's platform.
struct KeyRoad {
  KeyPath* keys = nullptr;
  int modalDepth = 0;
  std::vector<BrowserShell*> shells;
};
// The program's road; none while no GTK backend runs the application (a test's).
KeyRoad* Road();
// The widget of the page with the keyboard focus in its window, if `focus` is in a browser.
bool IsPageWidget(GtkWidget* focus);
// Gives the keyboard focus to the browser's page.
void FocusPage();
// Loads the browser's page again (EngineView::Reload).
void ReloadPage();
// Asks the browser's page whether it is the donation's (EngineView::AskDonationPage); no page
// yet answers no at once.
void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer);

// Normalises what the user typed into an address the engine loads: text without a scheme is
// taken as a web address; blank text gives an empty address, which opens nothing. Raises an
// error for an address the engine cannot take.
std::string AddressToLoad(const std::string& typed);

}  // namespace platform::gtk
