#include "platform/gtk/Browser.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gtk/EnginePolicy.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/StuckPage.h"
#include "platform/gtk/Widgets.h"
#include "toolkit/Application.h"

namespace platform::gtk {

using browser::DispatchPtr;
using browser::DispId;
using browser::OleVariant;
using browser::VarEmpty;
using toolkit::Exception;
using toolkit::UnicodeString;
using toolkit::UnicodeToUtf8;
using toolkit::Utf8ToUnicode;

namespace {

// Load progress is reported in ten-thousandths.
constexpr std::int32_t kProgressMax = 10000;

int modalDepth = 0;

struct Step {
  std::string name;
  std::int32_t index;
  std::string call;
};

// JSON string literal; everything outside printable ASCII is escaped.
std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char16_t c : Utf8ToUnicode(utf8)) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

std::string JsonSteps(const std::vector<Step>& steps) {
  std::string out = "[";
  for (const Step& step : steps) {
    if (out.size() > 1) out += ",";
    out += "{\"name\":" + JsonString(step.name) + ",\"index\":" + std::to_string(step.index) +
           ",\"call\":" + JsonString(step.call) + "}";
  }
  return out + "]";
}

// The link between the document objects the program holds and the page in one web view.
class PageChannel {
 public:
  PageChannel();
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  WebKitWebView* View() const { return view_; }
  void Attach(WebKitWebView* view) { view_ = view; }
  bool HasDocument() const { return hasDocument_; }
  void DocumentCommitted() { hasDocument_ = true; }
  void Perform(Step step);
  void FinishFilteredMessage(bool enterComing);

 private:
  void Send(const char* function, const std::vector<Step>& steps);

  WebKitWebView* view_ = nullptr;
  bool hasDocument_ = false;
  std::vector<Step> held_;
};

struct FilterState {
  bool active = false;
  GtkWidget* enterTarget = nullptr;
  std::vector<PageChannel*> channels;
};

FilterState& Filter() {
  static FilterState state;
  return state;
}

PageChannel::PageChannel() {
  Filter().channels.push_back(this);
}

PageChannel::~PageChannel() {
  auto& channels = Filter().channels;
  channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

void PageChannel::Perform(Step step) {
  if (Filter().active) {
    held_.push_back(std::move(step));
  } else {
    Send("run", {std::move(step)});
  }
}

void PageChannel::FinishFilteredMessage(bool enterComing) {
  std::vector<Step> steps;
  steps.swap(held_);
  // Keys reach the page later than a script does; the actions wait in the page for the Enter
  // they belong to, so that every key typed before it is in the page first. Each Enter bound
  // here gets its entry, an empty one included, so that entries and keys stay paired.
  if (enterComing) {
    Send("expect", steps);
  } else if (!steps.empty()) {
    Send("run", steps);
  }
}

void PageChannel::Send(const char* function, const std::vector<Step>& steps) {
  if (!view_) return;
  const std::string script =
      std::string("window.__varqueloDonation && window.__varqueloDonation.") + function + "(" +
      JsonSteps(steps) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kPageWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool SameName(const UnicodeString& a, const char16_t* b) {
  const UnicodeString other(b);
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(), [](char16_t x, char16_t y) {
           auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

// The objects of the document chain. Their members are resolved by name; what reaches the
// page is carried out there, in order, when the key it belongs to arrives.
class ChainObject : public browser::IDispatchObject {
 public:
  explicit ChainObject(std::weak_ptr<PageChannel> channel) : channel_(std::move(channel)) {}

 protected:
  PageChannel& Channel() const {
    auto channel = channel_.lock();
    if (!channel) throw Exception(u"The page is no longer available");
    return *channel;
  }
  std::weak_ptr<PageChannel> channel_;

  [[noreturn]] static void UnknownName(const UnicodeString& name) {
    throw Exception(u"Unknown name: " + name);
  }
  static void RequireFlags(std::uint16_t flags, std::uint16_t wanted) {
    if ((flags & wanted) == 0) throw Exception(u"Member not found");
  }
};

class ElementObject : public ChainObject {
 public:
  ElementObject(std::weak_ptr<PageChannel> channel, std::string name, std::int32_t index)
      : ChainObject(std::move(channel)), name_(std::move(name)), index_(index) {}
  DispId GetIDOfName(const UnicodeString& name) override {
    if (SameName(name, u"click")) return 1;
    if (SameName(name, u"focus")) return 2;
    UnknownName(name);
  }
  OleVariant Invoke(DispId member, std::uint16_t flags, const std::vector<OleVariant>& args,
                    bool wantResult) override {
    RequireFlags(flags, browser::DISPATCH_METHOD);
    if (!args.empty()) throw Exception(u"Invalid number of parameters");
    if (wantResult) throw Exception(u"The page's answer cannot be waited for");
    Channel().Perform({name_, index_, member == 1 ? "click" : "focus"});
    return VarEmpty{};
  }

 private:
  std::string name_;
  std::int32_t index_;
};

class AllObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (SameName(name, u"item")) return 1;
    UnknownName(name);
  }
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>& args,
                    bool) override {
    RequireFlags(flags, browser::DISPATCH_METHOD);
    if (args.empty() || args.size() > 2) throw Exception(u"Invalid number of parameters");
    const auto* name = std::get_if<UnicodeString>(&args[0]);
    if (!name) throw Exception(u"Type mismatch");
    std::int32_t index = 0;
    if (args.size() == 2) {
      const auto* given = std::get_if<std::int32_t>(&args[1]);
      if (!given) throw Exception(u"Type mismatch");
      index = *given;
    }
    return DispatchPtr(std::make_shared<ElementObject>(channel_, UnicodeToUtf8(*name), index));
  }
};

class DocumentObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (SameName(name, u"all")) return 1;
    UnknownName(name);
  }
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>&, bool) override {
    RequireFlags(flags, browser::DISPATCH_PROPERTYGET);
    return DispatchPtr(std::make_shared<AllObject>(channel_));
  }
};

class ControlObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (SameName(name, u"Document")) return 1;
    UnknownName(name);
  }
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>&, bool) override {
    RequireFlags(flags, browser::DISPATCH_PROPERTYGET);
    // Before the first page arrives there is no document to hand out.
    if (!Channel().HasDocument()) return VarEmpty{};
    return DispatchPtr(std::make_shared<DocumentObject>(channel_));
  }
};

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

// The engine is started just after the window first shows: starting it takes longer than
// everything else before the window appears, and nothing needs it earlier except an operation
// called before then, which starts it at once.
class BrowserEngine : public WidgetPeer<browser::BrowserPeer, browser::TWebBrowser> {
 public:
  explicit BrowserEngine(browser::TWebBrowser& control)
      : WidgetPeer(control, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
        channel_(std::make_shared<PageChannel>()) {
    g_signal_connect(Widget(), "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* engine = static_cast<BrowserEngine*>(self);
                       if (engine->view_ || engine->starting_) return;
                       // After the window's first frame is drawn.
                       engine->starting_ = GSourceId(g_idle_add(
                           +[](gpointer data) {
                             auto* started = static_cast<BrowserEngine*>(data);
                             started->starting_.Forget();
                             started->View();
                             return G_SOURCE_REMOVE;
                           },
                           self));
                     }),
                     this);
  }

  // The view may already be destroyed with its window; the references keep both objects
  // valid until the handlers are gone.
  ~BrowserEngine() override {
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(history_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
  }

  void Navigate(const UnicodeString& url) override {
    const std::string address = AddressToLoad(UnicodeToUtf8(url));
    if (address.empty()) return;
    WebKitWebView* view = View();
    stuck_->UserNavigation([view, address] { webkit_web_view_load_uri(view, address.c_str()); });
  }

  void GoBack() override {
    if (!webkit_web_view_can_go_back(View())) throw Exception(u"There is no previous page");
    GoTo(webkit_back_forward_list_get_back_item(history_.get()));
  }

  void GoForward() override {
    if (!webkit_web_view_can_go_forward(View())) throw Exception(u"There is no next page");
    GoTo(webkit_back_forward_list_get_forward_item(history_.get()));
  }

  void SetSilent(bool silent) override { silent_ = silent; }

  DispatchPtr ControlDispatch() override { return std::make_shared<ControlObject>(channel_); }

  void TakeFocus() override {
    if (view_) {
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    } else {
      wantsFocus_ = true;
    }
  }

 private:
  WebKitWebView* View() {
    if (view_) return view_;
    starting_.Reset();
    viewRef_ = GObjectRef<WebKitWebView>::Adopt(WEBKIT_WEB_VIEW(NewView()));
    view_ = viewRef_.get();
    history_ = GObjectRef<WebKitBackForwardList>::Ref(webkit_web_view_get_back_forward_list(view_));
    gtk_box_pack_start(GTK_BOX(Widget()), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view_));
    channel_->Attach(view_);
    Connect("decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect("load-changed", G_CALLBACK(OnLoadChanged));
    Connect("notify::estimated-load-progress", G_CALLBACK(OnProgress));
    Connect("notify::title", G_CALLBACK(OnTitle));
    Connect("script-dialog", G_CALLBACK(OnScriptDialog));
    Connect("permission-request", G_CALLBACK(OnPermissionRequest));
    Connect("authenticate", G_CALLBACK(OnAuthenticate));
    Connect("show-notification", G_CALLBACK(OnShowNotification));
    Connect("create", G_CALLBACK(OnCreate));
    g_signal_connect(history_.get(), "changed", G_CALLBACK(OnHistoryChanged), this);
    stuck_ = std::make_unique<StuckPageGuard>(view_);
    if (wantsFocus_) gtk_widget_grab_focus(GTK_WIDGET(view_));
    return view_;
  }

 private:
  static GtkWidget* NewView() {
    auto manager = GObjectRef<WebKitUserContentManager>::Steal(webkit_user_content_manager_new());
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
    auto settings = GObjectRef<WebKitSettings>::Steal(webkit_settings_new());
    // Software rendering: far less memory, and a form page needs no GPU.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), FALSE);
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                   "user-content-manager", manager.get(), "settings",
                                   settings.get(), nullptr));
  }

  // A step through the history, to the item that was next that way when the user asked.
  void GoTo(WebKitBackForwardListItem* item) {
    WebKitWebView* view = View();
    auto target = GObjectRef<WebKitBackForwardListItem>::Ref(item);
    stuck_->UserNavigation(
        [view, target] { webkit_web_view_go_to_back_forward_list_item(view, target.get()); });
  }

  void Connect(const char* signal, GCallback callback) {
    g_signal_connect(view_, signal, callback, this);
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return RefuseDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* engine = static_cast<BrowserEngine*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool cancel = engine->control_.FireBeforeNavigate2(Utf8ToUnicode(uri ? uri : ""));
    if (!cancel) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* engine = static_cast<BrowserEngine*>(self);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        engine->loading_ = true;
        engine->stuck_->LoadMoved();
        break;
      case WEBKIT_LOAD_COMMITTED:
        engine->channel_->DocumentCommitted();
        break;
      case WEBKIT_LOAD_FINISHED:
        engine->loading_ = false;
        engine->stuck_->LoadMoved();
        engine->control_.FireProgressChange(0, kProgressMax);
        break;
      default:
        break;
    }
  }

  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* engine = static_cast<BrowserEngine*>(self);
    const double progress = webkit_web_view_get_estimated_load_progress(view);
    // The engine's first report of a load can come before it says the load started.
    if (progress > 0 && progress < 1) engine->loading_ = true;
    if (!engine->loading_) return;
    engine->control_.FireProgressChange(
        static_cast<std::int32_t>(std::lround(progress * kProgressMax)), kProgressMax);
  }

  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* title = webkit_web_view_get_title(view);
    static_cast<BrowserEngine*>(self)->control_.FireTitleChange(Utf8ToUnicode(title ? title : ""));
  }

  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer self) {
    auto* engine = static_cast<BrowserEngine*>(self);
    engine->control_.FireCommandStateChange(browser::CSC_NAVIGATEFORWARD,
                                            webkit_web_view_can_go_forward(engine->view_));
    engine->control_.FireCommandStateChange(browser::CSC_NAVIGATEBACK,
                                            webkit_web_view_can_go_back(engine->view_));
  }

  // The page's own dialogs are the page's business: shown as modal dialogs of the program.
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    const char* uri = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(box), uri ? uri : "");
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
      entry = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
      gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
      gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                        entry);
      gtk_widget_show(entry);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gint response;
    {
      ModalLoopScope modal;
      response = gtk_dialog_run(GTK_DIALOG(box));
    }
    const bool accepted = response == GTK_RESPONSE_OK;
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
    } else if (entry && accepted) {
      webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
    }
    gtk_widget_destroy(box);
    return TRUE;
  }

  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self) {
    if (!static_cast<BrowserEngine*>(self)->silent_) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self) {
    if (!static_cast<BrowserEngine*>(self)->silent_) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static gboolean OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer self) {
    return static_cast<BrowserEngine*>(self)->silent_ ? TRUE : FALSE;
  }

  // A link meant for a new window opens here, the program having one window, when it is a
  // web address: loaded by us, it would get past the rules the page's own navigations obey.
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (PageMayOpen(uri ? uri : "")) {
      webkit_web_view_load_request(view, request);
    } else {
      ShowNotice(std::string("A page was refused a window for ") + (uri ? uri : "an address"));
    }
    return nullptr;
  }

  WebKitWebView* view_ = nullptr;
  GObjectRef<WebKitWebView> viewRef_;
  GObjectRef<WebKitBackForwardList> history_;
  std::unique_ptr<StuckPageGuard> stuck_;
  std::shared_ptr<PageChannel> channel_;
  GSourceId starting_;
  bool wantsFocus_ = false;
  bool loading_ = false;
  bool silent_ = false;
};

bool HasScheme(const std::string& text) {
  const auto colon = text.find("://");
  if (colon != std::string::npos && colon > 0) {
    const std::string scheme = text.substr(0, colon);
    return g_ascii_isalpha(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
             return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
           });
  }
  for (const char* prefix : {"about:", "data:", "javascript:", "file:", "blob:"}) {
    if (g_ascii_strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string AddressToLoad(const std::string& typed) {
  const auto first = typed.find_first_not_of(" \t\r\n");
  // The control takes an empty address without a word and opens nothing.
  if (first == std::string::npos) return {};
  const auto last = typed.find_last_not_of(" \t\r\n");
  std::string address = typed.substr(first, last - first + 1);
  if (!HasScheme(address)) address = "http://" + address;
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) {
    throw Exception("The address " + address + " is not valid");
  }
  return address;
}

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& browser) {
  return std::make_unique<BrowserEngine>(browser);
}

void BeginFilteredMessage(GtkWidget* enterTarget) {
  Filter().active = true;
  Filter().enterTarget = enterTarget;
}

void FinishFilteredMessage(bool keyDelivered) {
  FilterState& state = Filter();
  state.active = false;
  GtkWidget* target = keyDelivered ? state.enterTarget : nullptr;
  state.enterTarget = nullptr;
  for (PageChannel* channel : std::vector<PageChannel*>(state.channels)) {
    channel->FinishFilteredMessage(target && target == GTK_WIDGET(channel->View()));
  }
}

bool InModalLoop() {
  return modalDepth > 0;
}
ModalLoopScope::ModalLoopScope() {
  ++modalDepth;
}
ModalLoopScope::~ModalLoopScope() {
  --modalDepth;
}

}  // namespace platform::gtk
