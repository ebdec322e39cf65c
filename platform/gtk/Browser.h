// The web browser control on WebKitGTK.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "browser/WebBrowser.h"

namespace platform::gtk {

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& browser);

// The page's own dialogs (alert, confirm, prompt, leave page) and our error report are modal
// loops of the program: while one runs, the filter sees nothing.
bool InModalLoop();
class ModalLoopScope {
 public:
  ModalLoopScope();
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// Normalises what the user typed into an address the engine loads: text without a scheme is
// taken as a web address; blank text gives an empty address, which opens nothing. Raises an
// error for an address the engine cannot take.
std::string AddressToLoad(const std::string& typed);

}  // namespace platform::gtk
