#include "platform/gtk/PageChannel.h"

#include "platform/gtk/DocumentChain.h"
#include "platform/gtk/PageScript.h"

namespace platform::gtk {

using browser::DispatchPtr;

PageChannel::~PageChannel() {
  keys_.ClearPage();
  ForgetRequests();
  if (view_ && g_signal_handler_is_connected(view_, requestHandler_)) {
    g_signal_handler_disconnect(view_, requestHandler_);
  }
  if (manager_ && g_signal_handler_is_connected(manager_.get(), reportHandler_)) {
    g_signal_handler_disconnect(manager_.get(), reportHandler_);
  }
}

void PageChannel::Prepare(WebKitUserContentManager* manager) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kPageReports,
                                                                       kPageWorld);
}

void PageChannel::Attach(WebKitWebView* view) {
  view_ = view;
  const std::string signal = std::string("script-message-received::") + kPageReports;
  // Held, so that the handler can be taken off however the view and this channel end.
  manager_ =
      GObjectRef<WebKitUserContentManager>::Ref(webkit_web_view_get_user_content_manager(view));
  reportHandler_ = g_signal_connect(manager_.get(), signal.c_str(), G_CALLBACK(OnReport), this);
  requestHandler_ = g_signal_connect(view, "resource-load-started", G_CALLBACK(OnRequest), this);
  KeyPath::Page page;
  // Keys reach the page later than a script does: the action waits in the page for the Enter
  // it belongs to, so that every key typed before it is in the page first.
  page.sendAhead = [this](std::uint64_t action, const KeyPath::Steps& steps,
                          const std::u32string& scan) {
    // A scan is digits only.
    Call("expect", action, steps, std::string(scan.begin(), scan.end()));
  };
  page.run = [this](const KeyPath::Steps& steps) { Call("run", 0, steps); };
  page.settle = [this](std::uint64_t action,
                       const KeyPath::Steps& steps) -> std::optional<KeyPath::Outcome> {
    Call("settle", action, steps);
    return std::nullopt;
  };
  page.arrive = [this](std::uint64_t action,
                       const KeyPath::Steps& steps) -> std::optional<KeyPath::Outcome> {
    Call("arrive", action, steps);
    return std::nullopt;
  };
  page.confirm = [this](std::uint64_t action) { Call("ping", action, {}); };
  page.recheck = [this](std::uint64_t action, bool late) {
    Call(late ? "later" : "again", action, {});
  };
  // The page script says hello from each new top document.
  page.announces = true;
  keys_.SetPage(std::move(page));
}

DispatchPtr PageChannel::ControlDispatch() {
  return NewControlDispatch(weak_from_this());
}

void PageChannel::OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer self) {
  if (auto report = ReadReport(result)) static_cast<PageChannel*>(self)->Report(*report);
}

void PageChannel::Report(const PageReport& report) {
  const auto& [type, id, unloading, clicked, focused, refused, setAside] = report;
  if (type == "hello") {
    keys_.PageScriptPresent();
  } else if (type == "parsed") {
    keys_.DocumentParsed();
  } else if (type == "enter") {
    // The Enter reached a frame of another origin: the action is the top document's.
    Call("take", 0, {});
  } else if (type == "done") {
    keys_.ActionReturned(id, {clicked, focused, refused, setAside});
  } else if (type == "pong") {
    keys_.ConfirmAnswered(id, unloading);
  }
}

void PageChannel::OnRequest(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                            gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  const char* method = webkit_uri_request_get_http_method(request);
  const bool sends =
      method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
  if (!sends) return;
  self->requests_.push_back(GObjectRef<WebKitWebResource>::Ref(resource));
  g_signal_connect(resource, "finished",
                   G_CALLBACK(+[](WebKitWebResource* ended, gpointer channel) {
                     static_cast<PageChannel*>(channel)->RequestEnded(ended, false);
                   }),
                   self);
  g_signal_connect(
      resource, "failed",
      G_CALLBACK(+[](WebKitWebResource* ended, GError* error, gpointer channel) {
        // A request the page itself gave up on was answered by nobody, but not
        // for want of a portal.
        static_cast<PageChannel*>(channel)->RequestEnded(
            ended, !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
      }),
      self);
  self->keys_.RequestStarted(reinterpret_cast<std::uintptr_t>(resource), true);
}

void PageChannel::RequestEnded(WebKitWebResource* resource, bool failed) {
  Forget(resource);
  keys_.RequestEnded(reinterpret_cast<std::uintptr_t>(resource), failed);
}

void PageChannel::Forget(WebKitWebResource* resource) {
  g_signal_handlers_disconnect_by_data(resource, this);
  std::erase_if(requests_, [resource](const auto& kept) { return kept.get() == resource; });
}

void PageChannel::ForgetRequests() {
  for (const auto& resource : requests_) g_signal_handlers_disconnect_by_data(resource.get(), this);
  requests_.clear();
}

void PageChannel::PageLost(bool restart) {
  // The requests of a page whose process died never end.
  ForgetRequests();
  keys_.PageLost(restart);
}

void PageChannel::LoadCommitted() {
  ++commits_;
  keys_.DocumentCommitted();
}

void PageChannel::Perform(const PageStep& step) {
  if (!keys_.StepCalled(step)) Call("run", 0, {step});
}

void PageChannel::Call(const char* function, std::uint64_t id, const std::vector<PageStep>& steps,
                       const std::string& scan) {
  CallPage(view_, function, id, steps, scan);
}

}  // namespace platform::gtk
