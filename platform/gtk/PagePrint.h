// A page's print(), answered at once with a print dialog of the program's. The engine's own
// dialog would hold the page's process until it closed, and that process is the donation
// page's too (a page's window shares it): scans would wait behind the dialog, and a page that
// does not answer for long is ended. What the dialog chooses goes to the engine's operation.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

class PagePrint {
 public:
  // The dialog shows over `over` and blocks no window.
  // `ended` runs once, from the main loop, when the printing is over: the dialog cancelled or
  // closed, or the job handed to the printer or failed (the status bar says so). Ending this
  // earlier closes the dialog.
  PagePrint(WebKitPrintOperation* operation, GtkWindow* over, std::function<void()> ended);
  ~PagePrint();
  PagePrint(const PagePrint&) = delete;
  PagePrint& operator=(const PagePrint&) = delete;

 private:
  static void OnResponse(GtkDialog* dialog, gint response, gpointer self);
  static void OnFailed(WebKitPrintOperation*, GError* error, gpointer self);
  static void OnFinished(WebKitPrintOperation*, gpointer self);
  void Print(GtkDialog* dialog);
  void End();

  GObjectRef<WebKitPrintOperation> operation_;
  GObjectRef<GtkWidget> dialog_;
  std::function<void()> ended_;
  GSourceId ending_;
};

}  // namespace platform::gtk
