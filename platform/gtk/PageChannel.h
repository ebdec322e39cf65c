// The link between the program and the page in one web view: what the engine and the page
// script report of it, told to the key gate in the gate's words (an Enter went to the page, its
// action finished, a new top document arrived and is parsed, the page was lost), and the steps
// of the document chain sent to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/Dispatch.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/PageCalls.h"

namespace platform::gtk {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  PageChannel();
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Puts the page script into every frame of the view's pages and listens to its reports.
  static void Prepare(WebKitUserContentManager* manager);
  void Attach(WebKitWebView* view);
  WebKitWebView* View() const { return view_; }

  // Where the document chain starts.
  browser::DispatchPtr ControlDispatch();

  // What the engine reports of the view.
  void NavigationRequested() { ++navigationsRequested_; }
  void LoadStarted();
  void LoadCommitted();
  // The load of the top document ended, loaded or failed.
  void LoadFinished();
  // The web process ended; `restart` when the page is being loaded again.
  void PageLost(bool restart);

  // A document has been committed since the view was made.
  bool HasDocument() const { return commits_ > 0; }
  // Runs a step of the document chain: held while the filter runs, sent when it is done.
  void Perform(PageStep step);
  void FinishFilteredMessage(bool enterComing, std::uint32_t typedAt);

 private:
  static void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  void Report(const PageReport& report);
  void Call(const char* function, std::uint64_t id, const std::vector<PageStep>& steps);
  // The next action begins: what the engine has done so far is noted, to tell what it set off.
  void StartAction();
  // Keys wait for a new top document, and it is there: its focus step is sent.
  void NewDocumentIfAwaited();
  // A new top document has begun and is still being parsed.
  bool DocumentArriving() const;

  WebKitWebView* view_ = nullptr;
  GObjectRef<WebKitUserContentManager> manager_;
  gulong reportHandler_ = 0;
  // The top document's script has said hello since it was committed, and has been parsed.
  bool scriptPresent_ = false;
  bool parsed_ = false;
  std::uint64_t commits_ = 0;
  // Keys waiting for a new top document wait for one committed after this many.
  std::uint64_t awaitedAfter_ = 0;
  std::uint64_t loadsStarted_ = 0;
  std::uint64_t navigationsRequested_ = 0;
  std::vector<PageStep> filtered_;
  // The action the keys wait for and what the engine had done when it began.
  std::uint64_t nextAction_ = 0;
  std::uint64_t action_ = 0;
  std::uint64_t loadsAtAction_ = 0;
  std::uint64_t navigationsAtAction_ = 0;
  std::uint64_t commitsAtAction_ = 0;
  // The focus steps of the last donation, run again on a page that replaced the document.
  std::vector<PageStep> focusSteps_;
};

}  // namespace platform::gtk
