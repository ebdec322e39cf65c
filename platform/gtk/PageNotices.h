// A page's own dialogs (alert, confirm, prompt, the leave-page question), shown as modal dialogs
// of the program, and the operator's way out of a page that shows them one after another.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform::gtk {

class PageNotices {
 public:
  // A notice that opens less than this after the previous one of the same page closed is in a
  // row with it; from the second in a row on, the notice offers to stop the page's notices.
  static constexpr std::chrono::milliseconds kInARow{1000};

  // Answers the view's dialogs from now on; the view must outlive this.
  explicit PageNotices(WebKitWebView* view);
  ~PageNotices();
  PageNotices(const PageNotices&) = delete;
  PageNotices& operator=(const PageNotices&) = delete;

 private:
  using Clock = std::chrono::steady_clock;

  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  // The view's window is closing: the page's process is ended, its dialog left unanswered.
  static bool Closing(WebKitWebView* view);
  // Shows the dialog and waits for the answer; true when the operator stopped the page's notices.
  static bool Show(WebKitWebView* view, WebKitScriptDialog* dialog, bool offerToStop);

  WebKitWebView* view_;
  // Counts the top documents committed; the rest is of the one shown: when its last notice
  // closed, and whether the operator stopped its notices.
  std::uint64_t document_ = 0;
  std::optional<Clock::time_point> lastClosed_;
  bool stopped_ = false;
};

}  // namespace platform::gtk
