// The web browser control's view on WebKitGTK, in the engine module.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "browser/WebBrowser.h"
#include "platform/gtk/Engine.h"

namespace platform::gtk {

// Makes the view and packs it into `box`; `takeFocus` when the control was given the focus
// before the view existed. What its pages do is reported to `keys`.
std::unique_ptr<EngineView> OpenWebView(browser::TWebBrowser& control, GtkWidget* box,
                                        KeyPath& keys, bool takeFocus, bool silent);

}  // namespace platform::gtk
