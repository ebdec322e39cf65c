// The layer on GTK 3 and WebKitGTK.
#include "platform/Backend.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gtk/Browser.h"
#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/KeyMessages.h"
#include "platform/gtk/PopupWindows.h"
#include "platform/gtk/ProgramFiles.h"
#include "platform/gtk/ScreenSaver.h"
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

class GtkBackend : public toolkit::Backend {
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
    // Released keys take the road of every event, less the gate they come from.
    engine::SetEventRoad([this](GdkEvent* event) { Route(event); });
  }

  std::unique_ptr<toolkit::ControlPeer> CreatePeer(toolkit::TControl& control) override {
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
    ShowForm(form);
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
  // a donation wait in the key gate first, and take this same road when it lets them go.
  static void OnEvent(GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // An input method hands back the keys it did not use: they passed the filter already.
    if (IsInputMethodRepost(*event)) {
      gtk_main_do_event(event);
      return;
    }
    const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
    // Where the key goes is looked up only while keys wait, off the usual key path.
    if (key && engine::KeysWaiting() && engine::GateTakes(event, InModalLoop())) {
      return;
    }
    self->Route(event);
  }

  // A modal loop of ours, or a list or menu of the page, takes the keys itself: Enter there
  // picks or closes and never donates.
  void Route(GdkEvent* event) {
    if (InModalLoop() || ForPopupWindow(*event) || !app_) {
      gtk_main_do_event(event);
      return;
    }
    Dispatch(event);
  }

  void Dispatch(GdkEvent* event) {
    toolkit::TMsg msg = MessageOf(*event);
    const bool enter = msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn;
    const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
    engine::BeginFilteredMessage(key ? event : nullptr, enter, msg.time);
    const bool handled = app_->FilterMessage(msg);
    engine::FinishFilteredMessage(!handled);
    if (!handled) gtk_main_do_event(event);
  }

  toolkit::TApplication* app_ = nullptr;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<toolkit::Backend> CreateBackend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace platform
