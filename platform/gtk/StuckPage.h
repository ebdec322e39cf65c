// Leaving a page that no longer answers: a script stuck in an endless loop keeps its web
// process busy, and the engine would send every later navigation of the view to that process.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

class StuckPageGuard {
 public:
  explicit StuckPageGuard(WebKitWebView* view);
  ~StuckPageGuard();
  StuckPageGuard(const StuckPageGuard&) = delete;
  StuckPageGuard& operator=(const StuckPageGuard&) = delete;

  // The user asks to go somewhere, and go() asks the engine. A page the engine already knows
  // not to answer is stopped first; one it finds not answering before this load has started
  // is stopped then, and go() runs again. The engine decides that a page does not answer
  // after 3 seconds without a reply to an input event or a load.
  void UserNavigation(std::function<void()> go);
  // The engine started a load or ended one: nothing waits any more.
  void LoadMoved();

 private:
  static void OnResponsive(WebKitWebView* view, GParamSpec*, gpointer self);
  void Stop();

  GObjectRef<WebKitWebView> view_;
  gulong handler_ = 0;
  std::function<void()> pending_;
  gint64 pendingSince_ = 0;
};

}  // namespace platform::gtk
