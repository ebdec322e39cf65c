// Windows a page opens (window.open, a link to a new window, a receipt after a donation): each a
// plain window of its own over the program's, so that the donation page stays where it is. Its
// view is related to the page's (the same web process, session and `window.opener`) but carries
// none of the program's page script: it is no donation page.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

namespace platform::gtk {

class PageWindows {
 public:
  // Windows opened from `main`'s pages, and from theirs, go over `main`'s window. `main` must
  // outlive this.
  PageWindows(WebKitWebView* main, bool silent);
  // Closes the windows still open.
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // The view for the window `opener`'s page asks for, to hand back from the engine's `create`;
  // the window shows once the engine says the view is ready. Null when the address is refused:
  // only web addresses and empty windows open, anything else is refused with a notice.
  GtkWidget* Open(WebKitWebView* opener, WebKitNavigationAction* action);

  // Engine prompts (permissions, sign-in, notifications) are answered unshown.
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  class Window;
  // How many are showing.
  int Shown() const;
  void Forget(Window* window);

  WebKitWebView* main_;
  bool silent_;
  std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace platform::gtk
