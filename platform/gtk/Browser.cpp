#include "platform/gtk/Browser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Widgets.h"
#include "toolkit/Application.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using browser::DispatchPtr;
using toolkit::Exception;
using toolkit::Tr;
using toolkit::UnicodeString;
using toolkit::UnicodeToUtf8;

// The control's box, and the engine's view in it once the engine has started. The engine is
// started just after the window first shows: starting it takes longer than everything else
// before the window appears, and nothing needs it earlier except an operation called before
// then, which starts it at once.
class BrowserShell : public WidgetPeer<browser::BrowserPeer, browser::TWebBrowser> {
 public:
  explicit BrowserShell(browser::TWebBrowser& control)
      : WidgetPeer(control, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
    // Until the engine's view is in it, the box holds the page's keyboard: keys typed for the
    // first page wait for it there.
    gtk_widget_set_can_focus(Widget(), TRUE);
    g_signal_connect(Widget(), "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<BrowserShell*>(self);
                       if (shell->view_ || shell->starting_) return;
                       // After the window's first frame is drawn.
                       shell->starting_ = GSourceId(g_idle_add(
                           +[](gpointer data) {
                             auto* started = static_cast<BrowserShell*>(data);
                             started->starting_.Forget();
                             // Started ahead of need: if the engine cannot start, the first
                             // operation that needs it tries again and reports why.
                             try {
                               started->View();
                             } catch (const std::exception&) {
                             }
                             return G_SOURCE_REMOVE;
                           },
                           self));
                     }),
                     this);
    if (KeyRoad* road = Road()) road->shells.push_back(this);
  }

  ~BrowserShell() override {
    if (KeyRoad* road = Road()) {
      auto& shells = road->shells;
      shells.erase(std::remove(shells.begin(), shells.end(), this), shells.end());
    }
    g_signal_handlers_disconnect_by_data(Widget(), this);
  }

  // The widget is the browser's box or inside it.
  bool Contains(GtkWidget* widget) {
    return widget && (widget == Widget() || gtk_widget_is_ancestor(widget, Widget()));
  }

  void Navigate(const UnicodeString& url) override {
    const std::string address = AddressToLoad(UnicodeToUtf8(url));
    if (address.empty()) return;
    View().Navigate(address);
  }

  void GoBack() override { View().GoBack(); }
  void GoForward() override { View().GoForward(); }
  void Reload() { View().Reload(); }

  void SetSilent(bool silent) override {
    silent_ = silent;
    if (view_) view_->SetSilent(silent);
  }

  DispatchPtr ControlDispatch() override { return View().ControlDispatch(); }

  void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) {
    if (!view_) return answer(DonationPageAnswer::No);
    view_->AskDonationPage(focusField, std::move(answer));
  }

  void TakeFocus() override {
    if (view_) {
      view_->TakeFocus();
    } else {
      gtk_widget_grab_focus(Widget());
    }
  }

 private:
  EngineView& View() {
    if (view_) return *view_;
    starting_.Reset();
    KeyRoad* road = Road();
    if (!road || !road->keys) throw Exception(u"The window's key path is not there yet");
    // The view takes the keyboard where the box had it (the operator may have gone to the
    // address box meanwhile).
    GtkWidget* toplevel = gtk_widget_get_toplevel(Widget());
    const bool takeFocus =
        GTK_IS_WINDOW(toplevel) && gtk_window_get_focus(GTK_WINDOW(toplevel)) == Widget();
    gtk_widget_set_can_focus(Widget(), FALSE);
    view_ = engine::Module().openView(control_, Widget(), *road->keys, takeFocus, silent_);
    return *view_;
  }

  std::unique_ptr<EngineView> view_;
  GSourceId starting_;
  bool silent_ = false;
};

namespace {

// The browser controls there are; none without a road.
const std::vector<BrowserShell*>& Shells() {
  static const std::vector<BrowserShell*> none;
  KeyRoad* road = Road();
  return road ? road->shells : none;
}

// The keyboard is in the page's window, on the page or one of its buttons: a key typed next
// is the operator's for the page (a scan), as a button only took the keyboard by a click.
bool PageOrButtonHasKeys() {
  const auto& shells = Shells();
  if (shells.empty()) return false;
  GtkWidget* toplevel = gtk_widget_get_toplevel(shells.front()->Widget());
  if (!GTK_IS_WINDOW(toplevel)) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  return focus && (IsPageWidget(focus) || GTK_IS_BUTTON(focus));
}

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
    // Translators: {} is the address as the program would open it.
    throw Exception(Tr("The address {} is not valid", {address}));
  }
  return address;
}

std::unique_ptr<toolkit::ControlPeer> CreateBrowserPeer(browser::TWebBrowser& browser) {
  return std::make_unique<BrowserShell>(browser);
}

bool IsPageWidget(GtkWidget* focus) {
  const auto& shells = Shells();
  return std::any_of(shells.begin(), shells.end(),
                     [focus](BrowserShell* shell) { return shell->Contains(focus); });
}

void FocusPage() {
  const auto& shells = Shells();
  if (!shells.empty()) shells.front()->TakeFocus();
}

void ReloadPage() {
  const auto& shells = Shells();
  if (!shells.empty()) shells.front()->Reload();
}

void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) {
  const auto& shells = Shells();
  if (shells.empty()) return answer(DonationPageAnswer::No);
  shells.front()->AskDonationPage(focusField, std::move(answer));
}

bool InModalLoop() {
  const KeyRoad* road = Road();
  return road && road->modalDepth > 0;
}
ModalLoopScope::ModalLoopScope() : backToPage_(!InModalLoop() && PageOrButtonHasKeys()) {
  if (KeyRoad* road = Road()) ++road->modalDepth;
}
ModalLoopScope::~ModalLoopScope() {
  KeyRoad* road = Road();
  if (!road || --road->modalDepth > 0) return;
  if (backToPage_) FocusPage();
  if (!road->keys || road->keys->gate().HeldCount() == 0) return;
  // From the main loop's own level: here the dialog's caller (an engine's signal, the page
  // waiting for its answer) is still on the stack.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer) {
        if (KeyRoad* now = Road(); now && now->keys) now->keys->Drain();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace platform::gtk
