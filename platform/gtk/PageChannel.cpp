#include "platform/gtk/PageChannel.h"

#include <algorithm>
#include <iterator>

#include "platform/gtk/DocumentChain.h"
#include "platform/gtk/FilterBracket.h"
#include "platform/gtk/HeldKeys.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PageScript.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using browser::DispatchPtr;
using toolkit::Tr;

PageChannel::PageChannel() {
  JoinBracket(this);
}

PageChannel::~PageChannel() {
  LeaveBracket(this);
  if (manager_ && g_signal_handler_is_connected(manager_.get(), reportHandler_)) {
    g_signal_handler_disconnect(manager_.get(), reportHandler_);
  }
  HeldKeys& keys = TheKeys();
  if (keys.owner == this) {
    keys.arriving = nullptr;
    keys.beforeRelease = nullptr;
    keys.owner = nullptr;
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
  HeldKeys& keys = TheKeys();
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GdkWindow* window = gtk_widget_get_window(toplevel)) {
    keys.pageWindow = GObjectRef<GdkWindow>::Steal(GDK_WINDOW(g_object_ref(window)));
  }
  keys.owner = this;
  keys.arriving = [this] { return DocumentArriving(); };
  keys.beforeRelease = [this] {
    if (scriptPresent_ && !focusSteps_.empty()) Call("run", 0, focusSteps_);
  };
}

DispatchPtr PageChannel::ControlDispatch() {
  return NewControlDispatch(weak_from_this());
}

void PageChannel::OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer self) {
  if (auto report = ReadReport(result)) static_cast<PageChannel*>(self)->Report(*report);
}

void PageChannel::Report(const PageReport& report) {
  const auto& [type, id, unloading] = report;
  Gate& gate = TheKeys().gate;
  if (type == "hello") {
    scriptPresent_ = true;
    NewDocumentIfAwaited();
  } else if (type == "parsed") {
    parsed_ = true;
  } else if (type == "enter") {
    // The Enter reached a frame of another origin: the action is the top document's.
    Call("take", 0, {});
  } else if (type == "done" && id == action_) {
    if (loadsStarted_ == loadsAtAction_ && navigationsRequested_ == navigationsAtAction_) {
      gate.ActionFinished(id, false, Now());
      ReleaseHeld();
    } else {
      // A navigation was asked for, of this document or of one of its frames: once the
      // engine has answered it, a load of the top document has started, or the page knows
      // that it is being left.
      Call("ping", id, {});
    }
  } else if (type == "pong" && id == action_) {
    const bool navigating = loadsStarted_ > loadsAtAction_ || unloading;
    gate.ActionFinished(id, navigating, Now());
    if (navigating) {
      // The keys wait for a document committed after the Enter: the old one's load may still
      // be ending (a slow image), and its end says nothing of the new page.
      awaitedAfter_ = commitsAtAction_;
      NewDocumentIfAwaited();
    } else {
      ReleaseHeld();
    }
  }
}

void PageChannel::LoadStarted() {
  ++loadsStarted_;
}

void PageChannel::LoadCommitted() {
  // The field the kept keys were typed into went with its document.
  TheKeys().ForgetHanded();
  scriptPresent_ = false;
  parsed_ = false;
  ++commits_;
  Gate& gate = TheKeys().gate;
  if (gate.state() == Gate::State::AwaitingFocus) {
    gate.DocumentReplaced(Now());
    awaitedAfter_ = commits_ - 1;
    ScheduleBound();
  }
}

void PageChannel::LoadFinished() {
  NewDocumentIfAwaited();
}

bool PageChannel::DocumentArriving() const {
  return view_ && commits_ > awaitedAfter_ && !parsed_ && webkit_web_view_is_loading(view_);
}

void PageChannel::NewDocumentIfAwaited() {
  Gate& gate = TheKeys().gate;
  if (!view_ || gate.state() != Gate::State::AwaitingLoad || commits_ <= awaitedAfter_) return;
  // The script says hello as soon as the document starts; a document without it (an image, a
  // text file) is waited for until its load ends.
  if (!scriptPresent_ && webkit_web_view_is_loading(view_)) return;
  const std::uint64_t focus = nextAction_ + 1;
  if (gate.DocumentArrived(scriptPresent_, focus, Now())) {
    StartAction();
    Call("settle", focus, focusSteps_);
  }
  ScheduleBound();
  ReleaseHeld();
}

void PageChannel::PageLost(bool restart) {
  scriptPresent_ = false;
  HeldKeys& keys = TheKeys();
  Gate& gate = keys.gate;
  Handed handed = keys.TakeHanded();
  // Keys waiting for the lost page, and those its field lost with it, wait for the one that
  // comes next instead.
  bool donationInDoubt = false;
  if (restart || gate.Holding() || !handed.empty()) {
    donationInDoubt = gate.PageRestarting(Now(), std::move(handed));
    awaitedAfter_ = commits_;
    ScheduleBound();
  }
  if (restart) {
    ShowNotice(donationInDoubt ? Tr("The page stopped working and was loaded again; the last "
                                    "donation may not have been sent.")
                               : Tr("The page stopped working and was loaded again."));
  } else if (donationInDoubt) {
    ShowNotice(
        Tr("The page had stopped answering and was closed; the last donation may not have been "
           "sent."));
  }
}

void PageChannel::Perform(PageStep step) {
  if (InsideFilter()) {
    filtered_.push_back(std::move(step));
  } else {
    Call("run", 0, {std::move(step)});
  }
}

void PageChannel::FinishFilteredMessage(bool enterComing, std::uint32_t typedAt) {
  std::vector<PageStep> steps;
  steps.swap(filtered_);
  if (enterComing && scriptPresent_) {
    // Keys reach the page later than a script does; the action waits in the page for the Enter
    // it belongs to, so that every key typed before it is in the page first. Every key after it
    // waits in the gate until the page has done what that Enter set off.
    std::vector<PageStep> focus;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(focus),
                 [](const PageStep& step) { return step.call == "focus"; });
    if (!focus.empty()) focusSteps_ = std::move(focus);
    StartAction();
    Call("expect", action_, steps);
    TheKeys().gate.EnterDelivered(action_, typedAt, Now());
    ScheduleBound();
  } else if (!steps.empty()) {
    Call("run", 0, steps);
  }
}

void PageChannel::StartAction() {
  action_ = ++nextAction_;
  loadsAtAction_ = loadsStarted_;
  navigationsAtAction_ = navigationsRequested_;
  commitsAtAction_ = commits_;
}

void PageChannel::Call(const char* function, std::uint64_t id, const std::vector<PageStep>& steps) {
  CallPage(view_, function, id, steps);
}

}  // namespace platform::gtk
