// What the engine may do on a page's behalf: the program saves no files and only the user
// brings a local or other non-web address into the window.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// A response the view cannot show, or one the site marks as an attachment, would become a
// download: it is refused and the status bar says so. True when the decision was taken here.
bool RefuseDownload(WebKitResponsePolicyDecision* decision);

// Every download the engine starts anyway (a link with a download attribute, for one) is
// cancelled before it chooses a file.
void RefuseDownloads(WebKitWebContext* context);

// Whether a page may bring this address into the window, as a popup does: web addresses
// only. Local files, data, blank pages and other schemes stay out.
bool PageMayOpen(const std::string& uri);

// Whether a page may open a window of its own on this address: a web address, or an empty
// window (no address, or about:blank) that the page then writes into, as a receipt to print.
bool PageMayOpenWindow(const std::string& uri);

}  // namespace platform::gtk
