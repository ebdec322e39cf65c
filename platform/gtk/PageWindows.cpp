#include "platform/gtk/PageWindows.h"

#include <algorithm>
#include <string>

#include "platform/gtk/EnginePolicy.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PagePrint.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/SideWindows.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;

namespace {

// A receipt's size at most; within half the main window's width and three fifths of its height.
constexpr int kWidth = settings::receipts::kWidth;
constexpr int kHeight = settings::receipts::kHeight;
// Its distance from the main window's corner, and the cascade of several.
constexpr int kMargin = settings::receipts::kMargin;
constexpr int kStep = settings::receipts::kCascadeStep;
constexpr int kSteps = settings::receipts::kCascadeSteps;

}  // namespace

class PageWindows::Window {
 public:
  Window(PageWindows& owner, WebKitWebView* opener, GtkWindow* over)
      : owner_(owner), window_(GObjectRef<GtkWidget>::Adopt(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    GtkWindow* window = GTK_WINDOW(window_.get());
    MarkSideWindow(window);
    // The donation page keeps the keyboard: the next scan must land there.
    gtk_window_set_focus_on_map(window, FALSE);
    if (over) {
      // Kept over the main window, which is often maximised, and closed with it.
      gtk_window_set_transient_for(window, over);
      gtk_window_set_destroy_with_parent(window, TRUE);
    }
    // A group of its own: a question of the main window does not block this one, nor the other
    // way round.
    auto group = GObjectRef<GtkWindowGroup>::Steal(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), window);
    CloseOn(GDK_KEY_w, GDK_CONTROL_MASK);
    CloseOn(GDK_KEY_Escape, static_cast<GdkModifierType>(0));
    // Nothing of the program's page script: a page of this window is no donation page.
    auto manager = GObjectRef<WebKitUserContentManager>::Steal(webkit_user_content_manager_new());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                         webkit_web_view_get_settings(opener),
                                         "user-content-manager", manager.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(OnReady), this);
    g_signal_connect(view_, "close", G_CALLBACK(OnClose), this);
    g_signal_connect(view_, "print", G_CALLBACK(OnPrint), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermissionRequest), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(OnAuthenticate), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(OnShowNotification), this);
    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), this);
  }

  ~Window() {
    print_.reset();
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_.get());
  }

  WebKitWebView* View() const { return view_; }
  bool Visible() const { return gtk_widget_get_visible(window_.get()); }

 private:
  void CloseOn(guint key, GdkModifierType modifiers) {
    if (!keys_) {
      keys_ = GObjectRef<GtkAccelGroup>::Steal(gtk_accel_group_new());
      gtk_window_add_accel_group(GTK_WINDOW(window_.get()), keys_.get());
    }
    GClosure* close = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject* window, guint,
                                                    GdkModifierType, gpointer) -> gboolean {
                                       gtk_window_close(GTK_WINDOW(window));
                                       return TRUE;
                                     }),
                                     nullptr, nullptr);
    gtk_accel_group_connect(keys_.get(), key, modifiers, GTK_ACCEL_VISIBLE, close);
  }

  // In the main window's lower right corner, where a donation page rarely has its field, each
  // next one a step up and left of the last; no larger than the page asked for.
  void Place(int order) {
    GtkWindow* window = GTK_WINDOW(window_.get());
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_), &asked);
    int width = asked.width > 0 ? std::min(asked.width, kWidth) : kWidth;
    int height = asked.height > 0 ? std::min(asked.height, kHeight) : kHeight;
    GtkWindow* over = gtk_window_get_transient_for(window);
    int x = 0, y = 0, mainWidth = 0, mainHeight = 0;
    if (over) {
      gtk_window_get_position(over, &x, &y);
      gtk_window_get_size(over, &mainWidth, &mainHeight);
      width = std::min(width, mainWidth / 2);
      height = std::min(height, mainHeight * 3 / 5);
    }
    gtk_window_set_default_size(window, width, height);
    if (!over) return;
    const int step = kStep * (order % kSteps);
    gtk_window_move(window, std::max(x, x + mainWidth - width - kMargin - step),
                    std::max(y, y + mainHeight - height - kMargin - step));
  }

  static void OnReady(WebKitWebView*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->Place(window->owner_.Shown());
    gtk_widget_show(window->window_.get());
  }

  // The page's own window.close(). A page that prints closes its window as soon as print()
  // returns, which here is before the printing is done: the window waits for it.
  static void OnClose(WebKitWebView*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (window->print_) {
      window->closeWhenPrinted_ = true;
      return;
    }
    gtk_widget_destroy(window->window_.get());
  }

  // One print at a time; another print() while the dialog is up is let go.
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (!window->print_) {
      window->print_ = std::make_unique<PagePrint>(operation, GTK_WINDOW(window->window_.get()),
                                                   [window] { window->Printed(); });
    }
    return TRUE;
  }

  void Printed() {
    print_.reset();
    if (closeWhenPrinted_) gtk_widget_destroy(window_.get());
  }

  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* title = webkit_web_view_get_title(view);
    if (!title || !*title) title = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(static_cast<Window*>(self)->window_.get()), title ? title : "");
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    return RefuseDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
  }

  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    return static_cast<Window*>(self)->owner_.Open(view, action);
  }

  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self) {
    if (!static_cast<Window*>(self)->owner_.silent_) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self) {
    if (!static_cast<Window*>(self)->owner_.silent_) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static gboolean OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer self) {
    return static_cast<Window*>(self)->owner_.silent_ ? TRUE : FALSE;
  }

  // However it closed: the window manager's close, a key, the page, or the main window.
  static void OnDestroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->owner_.Forget(window);
  }

  PageWindows& owner_;
  GObjectRef<GtkWidget> window_;
  GObjectRef<GtkAccelGroup> keys_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PagePrint> print_;
  bool closeWhenPrinted_ = false;
};

PageWindows::PageWindows(WebKitWebView* main, bool silent) : main_(main), silent_(silent) {}

PageWindows::~PageWindows() = default;

GtkWidget* PageWindows::Open(WebKitWebView* opener, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page script's throwaway window: refused without a word.
  if (g_strcmp0(uri, kForgetKeysAddress) == 0) return nullptr;
  if (!PageMayOpenWindow(uri ? uri : "")) {
    // Translators: {} is the address the page asked to open.
    ShowNotice(Tr("A page was refused a window for {}", {uri ? uri : ""}));
    return nullptr;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(main_));
  windows_.push_back(std::make_unique<Window>(
      *this, opener, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr));
  return GTK_WIDGET(windows_.back()->View());
}

int PageWindows::Shown() const {
  return static_cast<int>(std::count_if(windows_.begin(), windows_.end(),
                                        [](const auto& window) { return window->Visible(); }));
}

void PageWindows::Forget(Window* window) {
  // Taken out first: its destructor runs with the list whole again.
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [window](const auto& held) { return held.get() == window; });
  if (found == windows_.end()) return;
  std::unique_ptr<Window> gone = std::move(*found);
  windows_.erase(found);
}

}  // namespace platform::gtk
