// The link between the program and the page in one web view: what the engine and the page
// script report of it, told to the window's key path in its words, and the steps of the document
// chain sent to the page.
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
#include "platform/gtk/PageCalls.h"

namespace platform::gtk {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  explicit PageChannel(KeyPath& keys) : keys_(keys) {}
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
  void NavigationRequested() { keys_.NavigationRequested(); }
  void LoadStarted() { keys_.LoadStarted(); }
  void LoadCommitted();
  // The load of the top document ended, loaded or failed.
  void LoadFinished() { keys_.LoadFinished(); }
  // The web process ended; `restart` when the page is being loaded again.
  void PageLost(bool restart);
  // The operator opens another page: what waited for this one is given up.
  void OperatorNavigates() { keys_.OperatorNavigates(); }
  void ProgramNavigates() { keys_.ProgramNavigates(); }
  // The top document's load turned out to bring no document.
  void LoadEndedWithoutDocument() { keys_.LoadEndedWithoutDocument(); }
  // The top document's load got no answer.
  void LoadFailed() { keys_.LoadFailed(); }

  // A document has been committed since the view was made.
  bool HasDocument() const { return commits_ > 0; }
  // Runs a step of the document chain: held while the filter runs, sent when it is done.
  void Perform(const PageStep& step);

 private:
  static void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  // A request of the page: one that sends something and that a donation's click set off is
  // part of the click's reaction until its answer has come.
  static void OnRequest(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                        gpointer self);
  // `failed`: it got no answer.
  void RequestEnded(WebKitWebResource* resource, bool failed);
  void Forget(WebKitWebResource* resource);
  void ForgetRequests();
  void Report(const PageReport& report);
  void Call(const char* function, std::uint64_t id, const std::vector<PageStep>& steps,
            const std::string& scan = {});

  KeyPath& keys_;
  WebKitWebView* view_ = nullptr;
  GObjectRef<WebKitUserContentManager> manager_;
  gulong reportHandler_ = 0;
  gulong requestHandler_ = 0;
  std::uint64_t commits_ = 0;
  // Requests followed until they end.
  std::vector<GObjectRef<WebKitWebResource>> requests_;
};

}  // namespace platform::gtk
