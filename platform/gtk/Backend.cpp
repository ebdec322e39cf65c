// The layer on GTK 3 and WebKitGTK.
#include "platform/Backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/Browser.h"
#include "platform/gtk/BrowserKeys.h"
#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/KeyMessages.h"
#include "platform/gtk/NotSentView.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PopupWindows.h"
#include "platform/gtk/ProgramFiles.h"
#include "platform/gtk/ScreenSaver.h"
#include "platform/gtk/SideWindows.h"
#include "platform/gtk/Storage.h"
#include "platform/gtk/Widgets.h"
#include "platform/gtk/WindowGraphics.h"
#include "toolkit/Translate.h"

namespace platform {
namespace gtk {
namespace {

using toolkit::UnicodeString;
using toolkit::UnicodeToUtf8;

class TimerSource : public toolkit::TimerPeer {
 public:
  explicit TimerSource(toolkit::TTimer& timer) : timer_(timer) {}
  void Start(unsigned ms) override { source_ = GSourceId(g_timeout_add(ms, Elapsed, this)); }
  void Stop() override { source_.Reset(); }

 private:
  static gboolean Elapsed(gpointer self) {
    toolkit::TTimer& timer = static_cast<TimerSource*>(self)->timer_;
    if (toolkit::Application) toolkit::Application->Guard([&] { timer.Tick(); });
    return G_SOURCE_CONTINUE;
  }

  toolkit::TTimer& timer_;
  GSourceId source_;
};

// The backend is the key path's loop: it holds the keys the key path keeps, replays what it lets
// go, arms its timer and tells the operator through the status bar and the list.
class GtkBackend : public toolkit::Backend, private KeyPath::Loop {
 public:
  void Initialize(toolkit::TApplication& app) override {
    app_ = &app;
    KeepLibrariesOffTheDisk();
    LeaveGlOutOfTheWindow();
    UseCatalogue();
    // The program takes nothing from its command line.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "varquelo: %s\n", toolkit::Tr("cannot open the display").c_str());
      std::exit(1);
    }
    UseProgramIcon();
    // After GTK's start-up, which installs its own handler.
    gdk_event_handler_set(OnEvent, this, nullptr);
    keys_.SetLoop(this);
    road_.keys = &keys_;
    keys_.AwaitFirstPage();
  }

  ~GtkBackend() override {
    road_.keys = nullptr;
    keys_.SetLoop(nullptr);
  }

  KeyRoad& Road() { return road_; }

  std::unique_ptr<toolkit::ControlPeer> CreatePeer(toolkit::TControl& control) override {
    if (control.Kind() == toolkit::TControlKind::WebBrowser) {
      return CreateBrowserPeer(static_cast<browser::TWebBrowser&>(control));
    }
    return CreateWidgetPeer(control);
  }

  std::unique_ptr<toolkit::TimerPeer> CreateTimerPeer(toolkit::TTimer& timer) override {
    return std::make_unique<TimerSource>(timer);
  }

  void ShowMainForm(toolkit::TForm& form) override {
    GtkWindow* window = WindowOf(form);
    if (!window) return;
    if (form.WindowState == toolkit::TWindowState::Maximized) Maximize(window);
    if (form.WindowState == toolkit::TWindowState::Minimized) gtk_window_iconify(window);
    AddBrowserKeys(form);
    ShowForm(form);
    // The page is first in the window's order: a scan typed at once waits there for it.
    FocusPage();
  }

  void RunMessageLoop(toolkit::TForm& form) override {
    GtkWindow* window = WindowOf(form);
    if (!window) return;
    ScreenSaverGuard screenSaver(window);
    gtk_main();
  }

  void ShowErrorBox(const UnicodeString& title, const UnicodeString& text) override {
    GtkWindow* parent = nullptr;
    if (app_ && app_->MainForm()) parent = WindowOf(*app_->MainForm());
    if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent))) parent = nullptr;
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        UnicodeToUtf8(title).c_str(), parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "OK",
        GTK_RESPONSE_OK, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    gtk_box_pack_start(GTK_BOX(row),
                       gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG), FALSE,
                       FALSE, 0);
    GtkWidget* label = gtk_label_new(UnicodeToUtf8(text).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row);
    gtk_widget_show_all(row);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
    {
      ModalLoopScope modal;
      gtk_dialog_run(GTK_DIALOG(dialog));
    }
    gtk_widget_destroy(dialog);
  }

  std::string ExeName() const override { return ProgramFile(); }

  int ScreenPixelsPerInch() const override {
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    return resolution > 0 ? static_cast<int>(resolution + 0.5) : 96;
  }

  // X11 hands a program no show command: the window opens as the layout says.
  int StartupShowCommand() const override { return 1; }

 private:
  // Every event passes the application's filter before GTK handles it, as messages taken from
  // the queue do; the ones a modal loop of ours takes do not. Keys typed while the page works on
  // a donation wait in the key path first, and take this same road when it lets them go.
  static void OnEvent(GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // An input method hands back the keys it did not use: they passed the filter already.
    if (IsInputMethodRepost(*event)) {
      gtk_main_do_event(event);
      return;
    }
    if (self->ClosesAfterModalLoops(*event)) return;
    // A receipt's window keeps its keys: its Enter donates nothing on the main page.
    if (ForSideWindow(*event)) {
      gtk_main_do_event(event);
      return;
    }
    if (self->notSent_.Shortcut(*event)) return;
    const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
    if (key && self->EndsElsewhere(*event)) {
      // Its press went to a widget that no longer has the keyboard: nothing to end there, and
      // the page that has it now never saw the press.
      if (!ForPage(*event)) self->Deliver(event);
      return;
    }
    // Where the key goes is looked up only while keys wait, off the usual key path.
    if (key && self->keys_.Waiting() &&
        self->keys_.Hold(OwnedEvent(gdk_event_copy(event)), StrokeOf(*event), ForPage(*event))) {
      return;
    }
    self->Deliver(event);
  }

  // A release goes where its press went: the Enter that opened an address in the address box
  // gave the page the keyboard, but its release is not for the page that is coming.
  bool EndsElsewhere(const GdkEvent& event) {
    const unsigned code = event.key.hardware_keycode;
    if (event.type == GDK_KEY_RELEASE) return pressedElsewhere_.erase(code) > 0;
    if (!gtk::InModalLoop() && !ForPage(event)) {
      pressedElsewhere_.insert(code);
    } else {
      pressedElsewhere_.erase(code);
    }
    return false;
  }

  // The widget with the keyboard focus in the window the event is for.
  static GtkWidget* FocusOf(const GdkEvent& event) {
    gpointer data = nullptr;
    if (event.any.window) gdk_window_get_user_data(event.any.window, &data);
    if (!data || !GTK_IS_WIDGET(data)) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(data));
    return GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  }

  // The page of the window the event is for has the keyboard focus.
  static bool ForPage(const GdkEvent& event) { return IsPageWidget(FocusOf(event)); }

  // The widget with the keyboard is a text box.
  static bool FocusTakesText(const GdkEvent& event) {
    GtkWidget* focus = FocusOf(event);
    return focus && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
  }

  // A modal loop of ours, or a list or menu of the page, takes the keys itself: Enter there
  // picks or closes and never donates.
  void Deliver(GdkEvent* event) {
    if (gtk::InModalLoop() || ForPopupWindow(*event) || !app_) {
      gtk_main_do_event(event);
      return;
    }
    toolkit::TMsg msg = MessageOf(*event);
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) {
      if (!app_->FilterMessage(msg)) gtk_main_do_event(event);
      return;
    }
    const bool forPage = ForPage(*event);
    if (!forPage && keys_.LostScanEnds(StrokeOf(*event), FocusTakesText(*event))) return;
    std::optional<std::pair<OwnedEvent, toolkit::KeyStroke>> key;
    // A copy of a key for the page is kept until its next Enter, should its process die.
    if (forPage) key.emplace(OwnedEvent(gdk_event_copy(event)), StrokeOf(*event));
    keys_.FilterBegins(std::move(key), forPage,
                       msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn);
    const bool handled = app_->FilterMessage(msg);
    keys_.FilterEnds(!handled);
    if (!handled) gtk_main_do_event(event);
  }

  // Under a modal dialog GTK drops the main window's close request: a page's notice would keep
  // the window open. The request ends the dialogs first, innermost first, as cancelled, and
  // takes its usual road once none is left. The window goes at once; the page's notices for a
  // window not shown are answered unshown, so a page showing one after another cannot hold it.
  bool ClosesAfterModalLoops(const GdkEvent& event) {
    if (event.type != GDK_DELETE || !gtk::InModalLoop() || !app_ || !app_->MainForm()) return false;
    GtkWindow* window = WindowOf(*app_->MainForm());
    if (!window || event.any.window != gtk_widget_get_window(GTK_WIDGET(window))) return false;
    close_ = OwnedEvent(gdk_event_copy(&event));
    gtk_widget_hide(GTK_WIDGET(window));
    EndModalDialog();
    if (!closing_) closing_ = GSourceId(g_idle_add_full(G_PRIORITY_DEFAULT, Close, this, nullptr));
    return true;
  }

  // Runs in the innermost loop: the dialog ended by the run before has returned by now.
  static gboolean Close(gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    if (gtk::InModalLoop()) {
      EndModalDialog();
      return G_SOURCE_CONTINUE;
    }
    backend->closing_.Forget();
    const OwnedEvent close = std::move(backend->close_);
    backend->Deliver(close.get());
    return G_SOURCE_REMOVE;
  }

  static void EndModalDialog() {
    GtkWidget* grab = gtk_grab_get_current();
    if (GTK_IS_DIALOG(grab)) {
      gtk_dialog_response(GTK_DIALOG(grab), GTK_RESPONSE_DELETE_EVENT);
    } else if (grab && GTK_IS_WINDOW(gtk_widget_get_toplevel(grab))) {
      gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(grab)));
    }
  }

  // --- The key path's loop ---

  void Arm(std::optional<KeyPath::TimePoint> at) override {
    bound_.Reset();
    if (!at) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*at - KeyPath::Clock::now()).count();
    // Below the events' priority: a key already queued when the time comes goes first.
    bound_ = GSourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT + 10, static_cast<guint>(std::max<long long>(wait, 0)),
        +[](gpointer self) {
          auto* backend = static_cast<GtkBackend*>(self);
          backend->bound_.Forget();
          backend->keys_.BoundReached();
          return G_SOURCE_REMOVE;
        },
        this, nullptr));
  }
  bool InModalLoop() const override { return gtk::InModalLoop(); }
  bool InputQueued() const override { return gdk_events_pending() != FALSE; }
  bool ListOpen() const override { return PopupOpen(); }
  void Notice(const UnicodeString& text) override { notSent_.Notice(text); }
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) override {
    notSent_.Named(keys, naming);
  }
  void Donated(const std::u32string& key, std::uint32_t typed) override {
    notSent_.Donated(key, typed);
  }
  void Counted(int delta) override { notSent_.Counted(delta); }
  // The dialog's loop takes it as it would have.
  bool PassesDialogKeys() const override { return true; }
  void Pass(OwnedEvent& event) override { gtk_main_do_event(event.get()); }

  // Released keys were typed for the page: whatever has the focus now (the address box, a
  // button), they go to the page, and the focus comes back where the operator put it.
  void Releasing(bool begins) override {
    GtkWindow* window = app_ && app_->MainForm() ? WindowOf(*app_->MainForm()) : nullptr;
    if (!window) return;
    if (begins) {
      GtkWidget* focus = gtk_window_get_focus(window);
      returnFocusTo_ = focus && !IsPageWidget(focus) ? GObjectRef<GtkWidget>::Ref(focus)
                                                     : GObjectRef<GtkWidget>();
      if (returnFocusTo_) FocusPage();
      pageWindow_ = GObjectRef<GdkWindow>::Ref(gtk_widget_get_window(GTK_WIDGET(window)));
    } else {
      if (returnFocusTo_ && gtk_widget_get_toplevel(returnFocusTo_.get()) == GTK_WIDGET(window)) {
        gtk_widget_grab_focus(returnFocusTo_.get());
      }
      returnFocusTo_ = {};
    }
  }

  void Replay(OwnedEvent& event) override {
    GdkEvent* key = event.get();
    // Keys held while a dialog was up were addressed to it; they were typed for the page.
    if (pageWindow_ && key->key.window != pageWindow_.get()) {
      if (key->key.window) g_object_unref(key->key.window);
      key->key.window = GDK_WINDOW(g_object_ref(pageWindow_.get()));
    }
    Deliver(key);
  }

  KeyPath keys_;
  KeyRoad road_;
  std::set<unsigned> pressedElsewhere_;
  NotSentView notSent_{keys_};
  GSourceId bound_;
  OwnedEvent close_;
  GSourceId closing_;
  GObjectRef<GtkWidget> returnFocusTo_;
  GObjectRef<GdkWindow> pageWindow_;
  toolkit::TApplication* app_ = nullptr;
};

}  // namespace

KeyRoad* Road() {
  if (!toolkit::Application) return nullptr;
  auto* backend = dynamic_cast<GtkBackend*>(&toolkit::Application->Platform());
  return backend ? &backend->Road() : nullptr;
}

}  // namespace gtk

std::unique_ptr<toolkit::Backend> CreateBackend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace platform
