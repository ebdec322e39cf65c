#include "platform/gtk/WebView.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/Browser.h"
#include "platform/gtk/EnginePolicy.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PageChannel.h"
#include "platform/gtk/PageNotices.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/PageWindows.h"
#include "platform/gtk/StuckPage.h"
#include "platform/gtk/WindowGraphics.h"
#include "toolkit/Application.h"
#include "toolkit/NotSent.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using browser::DispatchPtr;
using toolkit::Exception;
using toolkit::Tr;
using toolkit::UnicodeToUtf8;
using toolkit::Utf8ToUnicode;

namespace {

// Load progress is reported in ten-thousandths.
constexpr std::int32_t kProgressMax = 10000;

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

class WebView : public EngineView {
 public:
  WebView(browser::TWebBrowser& control, GtkWidget* box, KeyPath& keys, bool takeFocus, bool silent)
      : control_(control), channel_(std::make_shared<PageChannel>(keys)), silent_(silent) {
    viewRef_ = GObjectRef<WebKitWebView>::Adopt(WEBKIT_WEB_VIEW(NewView()));
    view_ = viewRef_.get();
    history_ = GObjectRef<WebKitBackForwardList>::Ref(webkit_web_view_get_back_forward_list(view_));
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view_));
    channel_->Attach(view_);
    Connect("decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect("load-changed", G_CALLBACK(OnLoadChanged));
    Connect("load-failed", G_CALLBACK(OnLoadFailed));
    Connect("notify::estimated-load-progress", G_CALLBACK(OnProgress));
    Connect("notify::title", G_CALLBACK(OnTitle));
    notices_ = std::make_unique<PageNotices>(view_);
    Connect("permission-request", G_CALLBACK(OnPermissionRequest));
    Connect("authenticate", G_CALLBACK(OnAuthenticate));
    Connect("show-notification", G_CALLBACK(OnShowNotification));
    windows_ = std::make_unique<PageWindows>(view_, silent_);
    Connect("create", G_CALLBACK(OnCreate));
    Connect("web-process-terminated", G_CALLBACK(OnWebProcessTerminated));
    g_signal_connect(history_.get(), "changed", G_CALLBACK(OnHistoryChanged), this);
    stuck_ = std::make_unique<StuckPageGuard>(view_);
    if (takeFocus) TakeFocus();
  }

  // The view may already be destroyed with its window; the references keep both objects
  // valid until the handlers are gone.
  ~WebView() override {
    g_signal_handlers_disconnect_by_data(history_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
  }

  void Navigate(const std::string& address) override {
    WebKitWebView* view = view_;
    PageChannel* channel = channel_.get();
    const bool byOperator = OperatorActing();
    stuck_->UserNavigation([view, channel, address, byOperator] {
      if (byOperator) {
        channel->OperatorNavigates();
      } else {
        channel->ProgramNavigates();
      }
      webkit_web_view_load_uri(view, address.c_str());
    });
    if (byOperator) TakeFocus();
  }

  void GoBack() override {
    if (!webkit_web_view_can_go_back(view_)) throw Exception(Tr(u"There is no previous page"));
    GoTo(webkit_back_forward_list_get_back_item(history_.get()));
  }

  void GoForward() override {
    if (!webkit_web_view_can_go_forward(view_)) throw Exception(Tr(u"There is no next page"));
    GoTo(webkit_back_forward_list_get_forward_item(history_.get()));
  }

  void SetSilent(bool silent) override {
    silent_ = silent;
    windows_->SetSilent(silent);
  }

  DispatchPtr ControlDispatch() override { return channel_->ControlDispatch(); }

  void TakeFocus() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

  void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) override {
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
        new std::function<void(DonationPageAnswer)>(std::move(answer)));
  }

 private:
  static std::string DonationPageQuery(bool focusField) {
    const std::string button = UnicodeToUtf8(toolkit::kDonateButtonName);
    const std::string field = UnicodeToUtf8(toolkit::kAccessKeyFieldName);
    std::string script =
        "(function () {\n"
        "  function first(name) {\n"
        "    return document.querySelector('[id=\"' + name + '\"],[name=\"' + name + '\"]');\n"
        "  }\n";
    script += "  if (!first('" + button + "') || !first('" + field + "')) return 0;\n";
    if (focusField) {
      // A field focused just now is not yet known as one to the engine's input method, which
      // hears of it with the page's next update: a key typed before that could be lost.
      script += "  var ready = document.hasFocus() && first('" + field +
                "') === document.activeElement;\n";
      script += "  var api = window.__varqueloDonation;\n";
      script += "  if (api) api.run(0, [{name: '" + field + "', index: 0, call: 'focus'}]);\n";
      script += "  if (!ready) return 2;\n";
    }
    return script + "  return 1;\n})()";
  }

  static GtkWidget* NewView() {
    auto manager = GObjectRef<WebKitUserContentManager>::Steal(webkit_user_content_manager_new());
    PageChannel::Prepare(manager.get());
    auto settings = GObjectRef<WebKitSettings>::Steal(webkit_settings_new());
    // Software rendering: far less memory, and a form page needs no GPU.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), FALSE);
    VouchForWindowRequests(settings.get());
    // The engine has chosen the window's display by now, without GL, and the web context
    // below starts its threads: the environment is whole again while nothing else reads it.
    GiveGlBackToTheEngine();
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                   "user-content-manager", manager.get(), "settings",
                                   settings.get(), nullptr));
  }

  // The engine keeps a record of every key event it passes to a page, for as long as the page
  // stays, about 300 bytes a keystroke; it drops a page's records only when, with this check on,
  // the page asks for a window during a key press the records vouch for. The page script asks
  // for its throwaway window on each Enter (see kForgetKeysAddress). An engine without the
  // check keeps the records, as before.
  static void VouchForWindowRequests(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(feature),
                    "VerifyWindowOpenUserGestureFromUIProcess") == 0) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }

  // A step through the history, to the item that was next that way when the user asked.
  void GoTo(WebKitBackForwardListItem* item) {
    WebKitWebView* view = view_;
    PageChannel* channel = channel_.get();
    auto target = GObjectRef<WebKitBackForwardListItem>::Ref(item);
    stuck_->UserNavigation([view, channel, target] {
      channel->OperatorNavigates();
      webkit_web_view_go_to_back_forward_list_item(view, target.get());
    });
    TakeFocus();
  }

  // The operator's navigation comes from a key or a click; the program's first load, from its
  // timer, has no event behind it. The operator's gives the page the keyboard, as a browser
  // does: the next scan goes where the new page puts its focus, never into the address box or
  // onto a button.
  static bool OperatorActing() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return false;
    const GdkEventType type = event->type;
    gdk_event_free(event);
    return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_BUTTON_PRESS ||
           type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END;
  }

  void Connect(const char* signal, GCallback callback) {
    g_signal_connect(view_, signal, callback, this);
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!RefuseDownload(response)) return FALSE;
      // The top document's load is a download: no new page comes.
      if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        static_cast<WebView*>(self)->channel_->LoadEndedWithoutDocument();
      }
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* engine = static_cast<WebView*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Back, forward or reload onto the answer of a posted form would post it again: the portal
    // would receive the donation twice. Only the operator can say it should.
    if (SendsTheFormAgain(action) && !engine->OperatorResends()) {
      webkit_policy_decision_ignore(decision);
      // The step's progress began when it was asked for; no load will end it.
      engine->loading_ = false;
      engine->control_.FireProgressChange(0, kProgressMax);
      // No page comes: keys typed for it meanwhile go to the page shown.
      engine->channel_->LoadEndedWithoutDocument();
      ShowNotice(Tr("The form was not sent again."));
      return TRUE;
    }
    engine->channel_->NavigationRequested();
    const bool cancel = engine->control_.FireBeforeNavigate2(Utf8ToUnicode(uri ? uri : ""));
    if (!cancel) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* engine = static_cast<WebView*>(self);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        engine->loading_ = true;
        engine->stuck_->LoadMoved();
        engine->channel_->LoadStarted();
        break;
      case WEBKIT_LOAD_COMMITTED:
        engine->channel_->LoadCommitted();
        break;
      case WEBKIT_LOAD_FINISHED:
        engine->loading_ = false;
        engine->stuck_->LoadMoved();
        engine->control_.FireProgressChange(0, kProgressMax);
        engine->channel_->LoadFinished();
        break;
      default:
        break;
    }
  }

  // A load of the top document that fails before its document comes: one the engine stopped
  // (a 204 answer, a download refused) leaves the page as it was; one that got no answer (no
  // connection) is followed by the engine's error page.
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                               gpointer self) {
    if (event != WEBKIT_LOAD_STARTED) return FALSE;
    auto* engine = static_cast<WebView*>(self);
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      engine->channel_->LoadEndedWithoutDocument();
    } else if (error && error->domain == WEBKIT_NETWORK_ERROR &&
               error->code != WEBKIT_NETWORK_ERROR_CANCELLED) {
      engine->channel_->LoadFailed();
    }
    return FALSE;
  }

  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* engine = static_cast<WebView*>(self);
    const double progress = webkit_web_view_get_estimated_load_progress(view);
    // The engine's first report of a load can come before it says the load started.
    if (progress > 0 && progress < 1) engine->loading_ = true;
    if (!engine->loading_) return;
    engine->control_.FireProgressChange(
        static_cast<std::int32_t>(std::lround(progress * kProgressMax)), kProgressMax);
  }

  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* title = webkit_web_view_get_title(view);
    static_cast<WebView*>(self)->control_.FireTitleChange(Utf8ToUnicode(title ? title : ""));
  }

  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer self) {
    auto* engine = static_cast<WebView*>(self);
    engine->control_.FireCommandStateChange(browser::CommandNavigateForward,
                                            webkit_web_view_can_go_forward(engine->view_));
    engine->control_.FireCommandStateChange(browser::CommandNavigateBack,
                                            webkit_web_view_can_go_back(engine->view_));
  }

  // The engine names the resubmission of a form only for some of them; a step through the
  // history onto a posted page is a plain back or forward step that posts.
  static bool SendsTheFormAgain(WebKitNavigationAction* action) {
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

  // Asks, in a modal question whose default is not to send; Enter there never donates.
  bool OperatorResends() {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    GtkWidget* box = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
        Tr("This page is the answer to a form that was sent. Opening it again sends the form "
           "again, and the portal may receive the same donation twice.")
            .c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                             Tr("Send the form again?").c_str());
    if (toolkit::Application) {
      gtk_window_set_title(GTK_WINDOW(box), UnicodeToUtf8(toolkit::Application->Title()).c_str());
    }
    gtk_dialog_add_buttons(GTK_DIALOG(box), Tr("_Don't send").c_str(), GTK_RESPONSE_CANCEL,
                           Tr("_Send again").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    gint response;
    {
      ModalLoopScope modal;
      response = gtk_dialog_run(GTK_DIALOG(box));
    }
    gtk_widget_destroy(box);
    return response == GTK_RESPONSE_ACCEPT;
  }

  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self) {
    if (!static_cast<WebView*>(self)->silent_) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self) {
    if (!static_cast<WebView*>(self)->silent_) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static gboolean OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer self) {
    return static_cast<WebView*>(self)->silent_ ? TRUE : FALSE;
  }

  // A crashed page comes back by itself; the keys typed meanwhile wait for it.
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
    auto* engine = static_cast<WebView*>(self);
    engine->loading_ = false;
    const bool restart = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    engine->channel_->PageLost(restart);
    if (restart) webkit_web_view_reload(view);
  }

  // A window the page opens (a receipt) goes beside this one: the donation page stays.
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    return static_cast<WebView*>(self)->windows_->Open(view, action);
  }

  browser::TWebBrowser& control_;
  WebKitWebView* view_ = nullptr;
  GObjectRef<WebKitWebView> viewRef_;
  GObjectRef<WebKitBackForwardList> history_;
  std::unique_ptr<StuckPageGuard> stuck_;
  std::unique_ptr<PageNotices> notices_;
  std::unique_ptr<PageWindows> windows_;
  std::shared_ptr<PageChannel> channel_;
  bool loading_ = false;
  bool silent_;
};

}  // namespace

std::unique_ptr<EngineView> OpenWebView(browser::TWebBrowser& control, GtkWidget* box,
                                        KeyPath& keys, bool takeFocus, bool silent) {
  return std::make_unique<WebView>(control, box, keys, takeFocus, silent);
}

}  // namespace platform::gtk
