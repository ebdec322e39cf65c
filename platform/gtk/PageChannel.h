// The link between the program and the page in one web view: the objects of the document chain,
// the calls into the page script and its reports, and the key gate that keeps the keys typed
// after an Enter whole while the page works on that Enter's donation.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/Dispatch.h"
#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

struct PageStep {
  std::string name;
  std::int32_t index;
  std::string call;
};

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
  void Report(const std::string& type, std::uint64_t id, bool unloading);
  void Call(const char* function, std::uint64_t id, const std::vector<PageStep>& steps);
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

// The application's filter is about to see one message: `key`, a key event (or null for any
// other), goes to the web view `page` (or null) once the filter lets it pass; `enter` when it is
// an Enter key-down, typed at `typedAt`. Page actions that the filter starts are held until
// FinishFilteredMessage, which sends them ahead of the key. Keys that reach a page are kept
// until its next Enter, for the page that replaces it should its process die.
void BeginFilteredMessage(const GdkEvent* key, GtkWidget* page, bool enter, std::uint32_t typedAt);
void FinishFilteredMessage(bool keyDelivered);

}  // namespace platform::gtk
