#include "platform/gtk/WebEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/gtk/EnginePolicy.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/WindowGraphics.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using browser::DispatchPtr;
using toolkit::ElementStep;
using toolkit::Exception;
using toolkit::Tr;
using toolkit::UnicodeToUtf8;
using toolkit::Utf8ToUnicode;

namespace {

WebKitWebContext* SharedContext() {
  static GObjectRef<WebKitWebContext> context = [] {
    // Nothing of a session is kept: no cache, cookies or storage on disk.
    auto created = GObjectRef<WebKitWebContext>::Steal(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(created.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(created.get()), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    RefuseDownloads(created.get());
    return created;
  }();
  return context.get();
}

// The engine keeps a record of every key event it passes to a page, for as long as the page
// stays, about 300 bytes a keystroke; it drops a page's records only when, with this check on,
// the page asks for a window during a key press the records vouch for. The page script asks
// for its throwaway window on each Enter (see kForgetKeysAddress). An engine without the
// check keeps the records, as before.
void VouchForWindowRequests(WebKitSettings* engineSettings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* wanted : settings::engine::kFeaturesOn) {
      if (g_strcmp0(webkit_feature_get_identifier(feature), wanted) == 0) {
        webkit_settings_set_feature_enabled(engineSettings, feature, TRUE);
      }
    }
  }
  webkit_feature_list_unref(features);
}

// A setting of the table by its property's name; a value the engine does not know for it is a
// fault of the table, reported at once rather than left as the engine's default.
void ApplySetting(WebKitSettings* engineSettings, const settings::engine::Setting& setting) {
  GParamSpec* property =
      g_object_class_find_property(G_OBJECT_GET_CLASS(engineSettings), setting.property);
  const std::string text = setting.value;
  if (property && G_IS_PARAM_SPEC_BOOLEAN(property) && (text == "true" || text == "false")) {
    g_object_set(engineSettings, setting.property, text == "true" ? TRUE : FALSE, nullptr);
    return;
  }
  if (property && G_IS_PARAM_SPEC_ENUM(property)) {
    if (const GEnumValue* value =
            g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(property)->enum_class, setting.value)) {
      g_object_set(engineSettings, setting.property, value->value, nullptr);
      return;
    }
  }
  throw Exception(std::string("engine setting ") + setting.property + " = " + setting.value);
}

// The operator's navigation comes from a key or a click; the program's first load, from its
// timer, has no event behind it. The operator's gives the page the keyboard, as a browser
// does: the next scan goes where the new page puts its focus, never into the address box or
// onto a button.
bool OperatorActing() {
  GdkEvent* event = gtk_get_current_event();
  if (!event) return false;
  const GdkEventType type = event->type;
  gdk_event_free(event);
  return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_BUTTON_PRESS ||
         type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END;
}

// The engine names the resubmission of a form only for some of them; a step through the
// history onto a posted page is a plain back or forward step that posts.
bool SendsTheFormAgain(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD: {
      const char* method =
          webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
      return method && g_ascii_strcasecmp(method, "POST") == 0;
    }
    default:
      return false;
  }
}

std::string DonationPageQuery(bool focusField) {
  const std::string button = UnicodeToUtf8(settings::page::kDonateButtonName);
  const std::string field = UnicodeToUtf8(settings::page::kAccessKeyFieldName);
  std::string script =
      "(function () {\n"
      "  function first(name) {\n"
      "    return document.querySelector('[id=\"' + name + '\"],[name=\"' + name + '\"]');\n"
      "  }\n";
  script += "  if (!first('" + button + "') || !first('" + field + "')) return 0;\n";
  if (focusField) {
    // A field focused just now is not yet known as one to the engine's input method, which
    // hears of it with the page's next update: a key typed before that could be lost.
    script +=
        "  var ready = document.hasFocus() && first('" + field + "') === document.activeElement;\n";
    const PageCall focus{.steps = {{settings::page::kAccessKeyFieldName, 0, u"focus"}}};
    script += "  " + CallSource(protocol::Call::Run, focus) + ";\n";
    script += "  if (!ready) return 2;\n";
  }
  return script + "  return 1;\n})()";
}

}  // namespace

// A page's dialog on screen, and the engine's wait for its answer.
struct WebEngine::Notice {
  // What the page's script gets back: whether it was accepted, a prompt's text.
  struct Answer {
    bool accepted = false;
    std::optional<std::string> text;
  };
  KeptAnswer<Answer> answer;
  // The top document it belongs to, by the count of commits.
  std::uint64_t document = 0;
  bool counts = false;
  NoticeParts parts;
  std::unique_ptr<OpenDialog> open;
};

// A navigation that would send a form again, held until the operator says whether it may.
struct WebEngine::ResendQuestion {
  KeptAnswer<bool> use;
  std::unique_ptr<OpenDialog> open;
};

struct WebEngine::SignIn {
  GObjectRef<WebKitAuthenticationRequest> request;
  SignInParts parts;
  std::unique_ptr<OpenDialog> open;
};

WebEngine::WebEngine(browser::TWebBrowser& control, GtkWidget* box, KeyPath& keys, bool takeFocus,
                     bool silent)
    : control_(control), keys_(keys), silent_(silent) {
  viewRef_ = GObjectRef<WebKitWebView>::Adopt(WEBKIT_WEB_VIEW(NewView()));
  view_ = viewRef_.get();
  history_ = GObjectRef<WebKitBackForwardList>::Ref(webkit_web_view_get_back_forward_list(view_));
  // Held, so that the handler can be taken off however the view and this end.
  manager_ =
      GObjectRef<WebKitUserContentManager>::Ref(webkit_web_view_get_user_content_manager(view_));
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view_));
  chainPage_ = std::shared_ptr<DocumentPage>(this, [](DocumentPage*) {});
  windows_ = std::make_unique<PageWindows>(view_, silent_);
  const std::string reports = std::string("script-message-received::") + protocol::kReportHandler;
  Connect(G_OBJECT(manager_.get()), reports.c_str(), G_CALLBACK(OnReport));
  GObject* view = G_OBJECT(view_);
  Connect(view, "resource-load-started", G_CALLBACK(OnRequest));
  Connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy));
  Connect(view, "load-changed", G_CALLBACK(OnLoadChanged));
  Connect(view, "load-failed", G_CALLBACK(OnLoadFailed));
  Connect(view, "notify::estimated-load-progress", G_CALLBACK(OnProgress));
  Connect(view, "notify::title", G_CALLBACK(OnTitle));
  Connect(view, "script-dialog", G_CALLBACK(OnScriptDialog));
  Connect(view, "permission-request", G_CALLBACK(OnPermissionRequest));
  Connect(view, "authenticate", G_CALLBACK(OnAuthenticate));
  Connect(view, "show-notification", G_CALLBACK(OnShowNotification));
  Connect(view, "create", G_CALLBACK(OnCreate));
  Connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated));
  Connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive));
  Connect(G_OBJECT(history_.get()), "changed", G_CALLBACK(OnHistoryChanged));
  keys_.SetPage(this);
  if (takeFocus) TakeFocus();
}

WebEngine::~WebEngine() {
  chainPage_.reset();
  keys_.ClearPage();
  ForgetRequests();
  g_signal_handlers_disconnect_by_data(manager_.get(), this);
  g_signal_handlers_disconnect_by_data(history_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  // A page waiting for its notice's answer would run on while the engine is torn down.
  if (!notices_.empty()) webkit_web_view_terminate_web_process(view_);
  notices_.clear();
  resend_.reset();
  // The view goes: no page is there to show the refusal.
  if (signIn_) SignInAnswered(SignInAnswer::Gone);
}

std::unique_ptr<EngineView> OpenWebEngine(browser::TWebBrowser& control, GtkWidget* box,
                                          KeyPath& keys, bool takeFocus, bool silent) {
  return std::make_unique<WebEngine>(control, box, keys, takeFocus, silent);
}

GtkWidget* WebEngine::NewView() {
  auto manager = GObjectRef<WebKitUserContentManager>::Steal(webkit_user_content_manager_new());
  PreparePageScript(manager.get());
  auto settings = GObjectRef<WebKitSettings>::Steal(webkit_settings_new());
  for (const auto& setting : settings::engine::kSettings) ApplySetting(settings.get(), setting);
  VouchForWindowRequests(settings.get());
  // The engine has chosen the window's display by now, without GL, and the web context
  // below starts its threads: the environment is whole again while nothing else reads it.
  GiveGlBackToTheEngine();
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                 "user-content-manager", manager.get(), "settings", settings.get(),
                                 nullptr));
}

void WebEngine::Connect(GObject* object, const char* signal, GCallback callback) {
  g_signal_connect(object, signal, callback, this);
}

// --- The key path's page ---

// The page script says hello from each new top document.
bool WebEngine::Announces() const {
  return true;
}

// Keys reach the page later than a script does: the action waits in the page for the Enter it
// belongs to, so that every key typed before it is in the page first.
void WebEngine::SendAhead(std::uint64_t action, const KeyPath::Steps& steps,
                          const std::u32string& scan, bool operatorsPage,
                          const std::u32string& typed) {
  // A scan is digits only.
  Call(protocol::Call::Expect, {.id = action,
                                .steps = steps,
                                .scan = std::string(scan.begin(), scan.end()),
                                .own = operatorsPage,
                                .typed = toolkit::ShownKey(typed, typed.size())});
}

void WebEngine::Run(const KeyPath::Steps& steps) {
  Call(protocol::Call::Run, {.steps = steps});
}

std::optional<KeyPath::Outcome> WebEngine::Focus(std::uint64_t action,
                                                 const KeyPath::Steps& steps) {
  Call(protocol::Call::Settle, {.id = action, .steps = steps});
  return std::nullopt;
}

std::optional<KeyPath::Outcome> WebEngine::Arrive(std::uint64_t action,
                                                  const KeyPath::Steps& steps) {
  Call(protocol::Call::Arrive, {.id = action, .steps = steps});
  return std::nullopt;
}

void WebEngine::Confirm(std::uint64_t action) {
  Call(protocol::Call::Confirm, {.id = action});
}

void WebEngine::Recheck(std::uint64_t action, bool late) {
  Call(protocol::Call::Recheck, {.id = action, .late = late});
}

// --- The control's operations ---

void WebEngine::Navigate(const std::string& address) {
  const bool byOperator = OperatorActing();
  UserNavigation([this, address, byOperator] {
    if (byOperator) {
      keys_.OperatorNavigates();
    } else {
      keys_.ProgramNavigates();
    }
    webkit_web_view_load_uri(view_, address.c_str());
  });
  if (byOperator) TakeFocus();
}

void WebEngine::GoBack() {
  if (!webkit_web_view_can_go_back(view_)) throw Exception(Tr(u"There is no previous page"));
  GoTo(webkit_back_forward_list_get_back_item(history_.get()));
}

void WebEngine::GoForward() {
  if (!webkit_web_view_can_go_forward(view_)) throw Exception(Tr(u"There is no next page"));
  GoTo(webkit_back_forward_list_get_forward_item(history_.get()));
}

void WebEngine::Reload() {
  UserNavigation([this] {
    keys_.OperatorNavigates();
    webkit_web_view_reload(view_);
  });
  TakeFocus();
}

// A step through the history, to the item that was next that way when the user asked.
void WebEngine::GoTo(WebKitBackForwardListItem* item) {
  auto target = GObjectRef<WebKitBackForwardListItem>::Ref(item);
  UserNavigation([this, target] {
    keys_.OperatorNavigates();
    webkit_web_view_go_to_back_forward_list_item(view_, target.get());
  });
  TakeFocus();
}

void WebEngine::SetSilent(bool silent) {
  silent_ = silent;
  windows_->SetSilent(silent);
}

DispatchPtr WebEngine::ControlDispatch() {
  return NewControlDispatch(chainPage_);
}

void WebEngine::TakeFocus() {
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebEngine::AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) {
  const std::string script = DonationPageQuery(focusField);
  // In the page script's world: its run() focuses the field as a donation's focus step does.
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kPageWorld, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(DonationPageAnswer)>> answer(
            static_cast<std::function<void(DonationPageAnswer)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const int said = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*answer)(said == 1   ? DonationPageAnswer::Yes
                  : said == 2 ? DonationPageAnswer::NotYetFocused
                              : DonationPageAnswer::No);
      },
      std::make_unique<std::function<void(DonationPageAnswer)>>(std::move(answer)).release());
}

void WebEngine::Perform(const ElementStep& step) {
  if (!keys_.StepCalled(step)) Call(protocol::Call::Run, {.steps = {step}});
}

// --- Navigation and loads ---

void WebEngine::UserNavigation(std::function<void()> go) {
  ClearNotice();
  // A question about an earlier navigation is moot now: that one is not sent.
  resend_.reset();
  pendingNavigation_ = nullptr;
  if (!webkit_web_view_get_is_web_process_responsive(view_)) StopStuckPage();
  pendingNavigation_ = go;
  pendingSince_ = g_get_monotonic_time();
  go();
}

void WebEngine::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view) || !self->pendingNavigation_) return;
  const gint64 waited = g_get_monotonic_time() - self->pendingSince_;
  if (waited > std::chrono::microseconds(settings::page_notices::kStuckPageWait).count()) {
    self->pendingNavigation_ = nullptr;
    return;
  }
  // Once only: a page that stops answering as it loads is left to the user's next step.
  const std::function<void()> go = std::exchange(self->pendingNavigation_, nullptr);
  self->StopStuckPage();
  go();
}

// The engine decides that a page does not answer after 3 seconds without a reply to an input
// event or a load; it would send every later navigation of the view to that page's process.
void WebEngine::StopStuckPage() {
  // Before the process ends: its end may say more (a donation in doubt) and must not be hidden.
  ShowNotice(Tr("The page had stopped answering and was closed"));
  // A process the program ended on purpose: the engine reports it as ended by the API.
  webkit_web_view_terminate_web_process(view_);
}

gboolean WebEngine::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      // The answer to the top document's load: when a donation started it, its status and
      // whether it is a web page say what became of the donation.
      WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
      const char* type = answer ? webkit_uri_response_get_mime_type(answer) : nullptr;
      const bool page = type && (g_ascii_strcasecmp(type, "text/html") == 0 ||
                                 g_ascii_strcasecmp(type, "application/xhtml+xml") == 0);
      self->keys_.ResponseArrived(
          answer ? static_cast<int>(webkit_uri_response_get_status_code(answer)) : 0, page);
    }
    if (!RefuseDownload(response)) return FALSE;
    // The top document's load is a download: no new page comes.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      self->keys_.LoadEndedWithoutDocument();
    }
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Back, forward or reload onto the answer of a posted form would post it again: the portal
  // would receive the donation twice. Only the operator can say it should.
  if (SendsTheFormAgain(action)) {
    self->AskToResend(decision, uri ? uri : "");
    return TRUE;
  }
  if (self->NavigationAllowed(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool WebEngine::NavigationAllowed(const char* uri) {
  keys_.NavigationRequested();
  const bool cancel = control_.FireBeforeNavigate2(Utf8ToUnicode(uri ? uri : ""));
  return !cancel;
}

// Asked in a dialog modal to the window; the engine's decision waits for the answer.
void WebEngine::AskToResend(WebKitPolicyDecision* decision, const std::string& uri) {
  auto question = std::make_unique<ResendQuestion>();
  // The engine waits for the decision it handed out as long as it is held.
  auto kept = GObjectRef<WebKitPolicyDecision>::Ref(decision);
  question->use = KeptAnswer<bool>(
      [kept](const bool& use) {
        if (use) {
          webkit_policy_decision_use(kept.get());
        } else {
          webkit_policy_decision_ignore(kept.get());
        }
      },
      false);
  // A question still open about another navigation is answered first: that one is not sent.
  resend_ = std::move(question);
  resend_->open = std::make_unique<OpenDialog>(NewResendQuestion(view_), [this, uri](int response) {
    ResendAnswered(response == GTK_RESPONSE_ACCEPT, uri);
  });
}

void WebEngine::ResendAnswered(bool resend, const std::string& uri) {
  // Ours from here: the question ends with this call.
  std::unique_ptr<ResendQuestion> question = std::move(resend_);
  if (resend) {
    question->use.Give(NavigationAllowed(uri.c_str()));
    return;
  }
  question->use.Give(false);
  // The step's progress began when it was asked for; no load will end it.
  NoPageComes();
  // No page comes: keys typed for it meanwhile go to the page shown.
  keys_.LoadEndedWithoutDocument();
  ShowNotice(Tr("The form was not sent again."));
}

void WebEngine::NoPageComes() {
  loading_ = false;
  control_.FireProgressChange(0, kProgressMax);
}

void WebEngine::LoadBegins() {
  // Another navigation has started: the one the operator was asked about is not sent.
  resend_.reset();
  loading_ = true;
  pendingNavigation_ = nullptr;
  keys_.LoadStarted();
}

void WebEngine::LoadEnds() {
  pendingNavigation_ = nullptr;
  NoPageComes();
  keys_.LoadFinished();
}

void WebEngine::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->LoadBegins();
      break;
    case WEBKIT_LOAD_COMMITTED:
      ++self->commits_;
      self->keys_.DocumentCommitted();
      // The page was left: the new one starts with a clean record of notices.
      self->lastNoticeClosed_.reset();
      self->noticesStopped_ = false;
      break;
    case WEBKIT_LOAD_FINISHED:
      self->LoadEnds();
      break;
    default:
      break;
  }
}

// A load of the top document that fails before its document comes: one the engine stopped
// (a 204 answer, a download refused) leaves the page as it was; one that got no answer (no
// connection) is followed by the engine's error page.
gboolean WebEngine::OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                 gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return FALSE;
  auto* self = static_cast<WebEngine*>(data);
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    self->keys_.LoadEndedWithoutDocument();
  } else if (error && error->domain == WEBKIT_NETWORK_ERROR &&
             error->code != WEBKIT_NETWORK_ERROR_CANCELLED) {
    self->keys_.LoadFailed();
  }
  return FALSE;
}

void WebEngine::OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  const double progress = webkit_web_view_get_estimated_load_progress(view);
  // The engine's first report of a load can come before it says the load started.
  if (progress > 0 && progress < 1) self->loading_ = true;
  if (!self->loading_) return;
  self->control_.FireProgressChange(static_cast<std::int32_t>(std::lround(progress * kProgressMax)),
                                    kProgressMax);
}

void WebEngine::OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  static_cast<WebEngine*>(data)->control_.FireTitleChange(Utf8ToUnicode(title ? title : ""));
}

void WebEngine::OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                                 gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  self->control_.FireCommandStateChange(browser::CommandNavigateForward,
                                        webkit_web_view_can_go_forward(self->view_));
  self->control_.FireCommandStateChange(browser::CommandNavigateBack,
                                        webkit_web_view_can_go_back(self->view_));
}

// A crashed page comes back by itself; the keys typed meanwhile wait for it.
void WebEngine::OnWebProcessTerminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  self->loading_ = false;
  const bool restart = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  // The requests of a page whose process died never end.
  self->ForgetRequests();
  // The window hides as it closes: the program ends, and names nothing on its way out.
  self->keys_.PageLost(restart, !gtk_widget_is_visible(GTK_WIDGET(view)));
  if (restart) webkit_web_view_reload(view);
}

// --- What the engine would ask the user itself ---

gboolean WebEngine::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer data) {
  if (!static_cast<WebEngine*>(data)->silent_) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

// Asked in a dialog of the program's own, as a page's notices are, silent or not: the engine's
// own would not show.
gboolean WebEngine::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                   gpointer data) {
  static_cast<WebEngine*>(data)->AskToSignIn(request);
  return TRUE;
}

void WebEngine::AskToSignIn(WebKitAuthenticationRequest* request) {
  // One question at a time: an earlier one is refused.
  if (signIn_) SignInAnswered(SignInAnswer::Refused);
  auto question = std::make_unique<SignIn>();
  question->request = GObjectRef<WebKitAuthenticationRequest>::Ref(request);
  question->parts = NewSignInDialog(view_, request);
  // The engine ends the request itself when the load stops: the dialog goes with it.
  Connect(G_OBJECT(request), "cancelled", G_CALLBACK(OnSignInCancelled));
  signIn_ = std::move(question);
  signIn_->open = std::make_unique<OpenDialog>(signIn_->parts.dialog, [this](int response) {
    // The window hides as it closes, and ends the program's dialogs first.
    const bool closing = !gtk_widget_is_visible(GTK_WIDGET(view_));
    SignInAnswered(response == GTK_RESPONSE_OK ? SignInAnswer::SignIn
                   : closing                   ? SignInAnswer::Gone
                                               : SignInAnswer::Refused);
  });
}

void WebEngine::SignInAnswered(SignInAnswer answer) {
  // Ours from here: the question ends with this call.
  const std::unique_ptr<SignIn> question = std::move(signIn_);
  WebKitAuthenticationRequest* request = question->request.get();
  g_signal_handlers_disconnect_by_data(request, this);
  switch (answer) {
    case SignInAnswer::Gone:
      webkit_authentication_request_cancel(request);
      return;
    case SignInAnswer::Refused:
      // The load goes on without a user name: the page shows the site's refusal, as the site
      // words it, and the address box is true to the page shown.
      webkit_authentication_request_authenticate(request, nullptr);
      return;
    case SignInAnswer::SignIn:
      break;
  }
  // Kept by the engine's network process in memory for this run: the context is ephemeral, so
  // nothing of it reaches the disk, and it is gone when the program ends.
  WebKitCredential* credential =
      webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(question->parts.user)),
                            gtk_entry_get_text(GTK_ENTRY(question->parts.password)),
                            WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  gtk_entry_set_text(GTK_ENTRY(question->parts.password), "");
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
}

void WebEngine::OnSignInCancelled(WebKitAuthenticationRequest* request, gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  g_signal_handlers_disconnect_by_data(request, self);
  if (!self->signIn_ || self->signIn_->request.get() != request) return;
  // Nothing to answer: the dialog closes unanswered.
  self->signIn_.reset();
}

gboolean WebEngine::OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer data) {
  return static_cast<WebEngine*>(data)->silent_ ? TRUE : FALSE;
}

// A window the page opens (a receipt) goes beside this one: the donation page stays.
GtkWidget* WebEngine::OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  return static_cast<WebEngine*>(data)->windows_->Open(view, action);
}

// --- The page's own dialogs ---

gboolean WebEngine::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  static_cast<WebEngine*>(data)->OpenNotice(dialog);
  return TRUE;
}

void WebEngine::OpenNotice(WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // The leave-page question comes from a navigation, once: it always shows and counts for none.
  const bool counts = type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  if (Closing()) return;
  // A stopped page is answered at once, as a cancelled dialog: an alert needs nothing, a prompt
  // left unset is cancelled.
  if (counts && noticesStopped_) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    }
    return;
  }
  const bool inARow = counts && lastNoticeClosed_ &&
                      Clock::now() - *lastNoticeClosed_ < settings::page_notices::kInARow;
  auto notice = std::make_unique<Notice>();
  // The page waits for the answer; the dialog goes back to the engine with it.
  std::shared_ptr<WebKitScriptDialog> kept(webkit_script_dialog_ref(dialog),
                                           webkit_script_dialog_unref);
  notice->answer = KeptAnswer<Notice::Answer>(
      [kept](const Notice::Answer& answer) {
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(kept.get());
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
            type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(kept.get(), answer.accepted);
        } else if (answer.text) {
          webkit_script_dialog_prompt_set_text(kept.get(), answer.text->c_str());
        }
        webkit_script_dialog_close(kept.get());
      },
      {});
  notice->document = commits_;
  notice->counts = counts;
  notice->parts = NewNoticeDialog(view_, dialog, inARow);
  Notice& shown = *notice;
  notices_.push_back(std::move(notice));
  shown.open = std::make_unique<OpenDialog>(
      shown.parts.dialog, [this, &shown](int response) { NoticeAnswered(shown, response); });
}

void WebEngine::NoticeAnswered(Notice& notice, int response) {
  const bool accepted = response == GTK_RESPONSE_OK;
  Notice::Answer answer{accepted, std::nullopt};
  if (notice.parts.entry && accepted) {
    answer.text = gtk_entry_get_text(GTK_ENTRY(notice.parts.entry));
  }
  const bool stop =
      notice.parts.stop && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(notice.parts.stop));
  const auto found = std::find_if(notices_.begin(), notices_.end(),
                                  [&notice](const auto& held) { return held.get() == &notice; });
  // Ours from here: the notice's dialog is destroyed once this returns.
  std::unique_ptr<Notice> ended = std::move(*found);
  notices_.erase(found);
  const bool closing = Closing();
  ended->answer.Give(answer);
  if (closing) return;
  // A new page committed meanwhile starts clean.
  if (ended->counts && ended->document == commits_) {
    lastNoticeClosed_ = Clock::now();
    noticesStopped_ = stop;
  }
}

bool WebEngine::Closing() {
  // The window hides as it closes, and ends the dialogs of the program first.
  if (gtk_widget_is_visible(GTK_WIDGET(view_))) return false;
  // Answered, the page would run on while the engine is torn down: a load it starts once the
  // engine's network process has gone makes its process report an internal error. Its process
  // is ended instead, while the page waits for the answer.
  webkit_web_view_terminate_web_process(view_);
  return true;
}

// --- The wire to the page script ---

void WebEngine::OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  static_cast<WebEngine*>(data)->Report(result);
}

// A report the page script posted; a message of another shape is none.
void WebEngine::Report(WebKitJavascriptResult* result) {
  const auto report = ReadPageReport(webkit_javascript_result_get_js_value(result));
  if (!report) return;
  switch (report->type) {
    case protocol::Report::Hello:
      keys_.PageScriptPresent();
      break;
    case protocol::Report::Parsed:
      keys_.DocumentParsed();
      break;
    case protocol::Report::Enter:
      // The Enter reached a frame of another origin: the action is the top document's.
      Call(protocol::Call::Take);
      break;
    case protocol::Report::Done:
      keys_.ActionReturned(report->id, report->outcome);
      break;
    case protocol::Report::ConfirmAnswered:
      keys_.ConfirmAnswered(report->id, report->unloading);
      break;
  }
}

// A request of the page: one that sends something and that a donation's click set off is part
// of the click's reaction until its answer has come.
void WebEngine::OnRequest(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                          gpointer data) {
  auto* self = static_cast<WebEngine*>(data);
  const char* method = webkit_uri_request_get_http_method(request);
  const bool sends =
      method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
  if (!sends) return;
  self->requests_.push_back(GObjectRef<WebKitWebResource>::Ref(resource));
  self->Connect(G_OBJECT(resource), "finished", G_CALLBACK(OnRequestFinished));
  self->Connect(G_OBJECT(resource), "failed", G_CALLBACK(OnRequestFailed));
  self->keys_.RequestStarted(reinterpret_cast<std::uintptr_t>(resource), true);
}

void WebEngine::OnRequestFinished(WebKitWebResource* resource, gpointer self) {
  WebKitURIResponse* answer = webkit_web_resource_get_response(resource);
  static_cast<WebEngine*>(self)->RequestEnded(
      resource, false, answer ? static_cast<int>(webkit_uri_response_get_status_code(answer)) : 0);
}

void WebEngine::OnRequestFailed(WebKitWebResource* resource, GError* error, gpointer self) {
  // An answer that began was the portal's, though its load went no further (a 204, a file the
  // engine does not show): its status says what it was.
  WebKitURIResponse* answer = webkit_web_resource_get_response(resource);
  const int status = answer ? static_cast<int>(webkit_uri_response_get_status_code(answer)) : 0;
  // A request the page itself gave up on was answered by nobody, but not for want of a portal.
  static_cast<WebEngine*>(self)->RequestEnded(
      resource,
      status == 0 && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED),
      status);
}

void WebEngine::RequestEnded(WebKitWebResource* resource, bool failed, int status) {
  g_signal_handlers_disconnect_by_data(resource, this);
  std::erase_if(requests_, [resource](const auto& kept) { return kept.get() == resource; });
  keys_.RequestEnded(reinterpret_cast<std::uintptr_t>(resource), failed, status);
}

void WebEngine::ForgetRequests() {
  for (const auto& resource : requests_) g_signal_handlers_disconnect_by_data(resource.get(), this);
  requests_.clear();
}

void WebEngine::Call(protocol::Call call, const PageCall& fields) {
  CallPageScript(view_, call, fields);
}

}  // namespace platform::gtk
