#include "platform/gtk/ScreenSaver.h"

#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

#include "platform/gtk/GObjectRef.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

struct ScreenSaverGuard::State {
  // Held: the window is destroyed when the user closes it, before the guard goes.
  GObjectRef<GtkWindow> window;
  GObjectRef<GdkDisplay> display;
  gulong handler = 0;
  bool suspended = false;
  // The desktop's idle inhibitor, where a session bus runs; the X server's own saver is
  // suspended in any case.
  GObjectRef<GDBusConnection> bus;
  GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::Steal(g_cancellable_new());
  guint32 cookie = 0;
  bool inhibitPending = false;

  Display* XDisplay() const {
    return GDK_IS_X11_DISPLAY(display.get()) ? gdk_x11_display_get_xdisplay(display.get())
                                             : nullptr;
  }

  void Update() {
    const bool active = gtk_window_is_active(window.get());
    if (active == suspended) return;
    suspended = active;
    if (Display* x = XDisplay()) {
      int event = 0, error = 0;
      if (XScreenSaverQueryExtension(x, &event, &error)) XScreenSaverSuspend(x, active);
    }
    if (active) {
      Inhibit();
    } else {
      Uninhibit();
    }
  }

  void Inhibit() {
    if (!bus || cookie != 0 || inhibitPending) return;
    inhibitPending = true;
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", "varquelo", toolkit::Tr("Entering receipts").c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable.get(),
        OnInhibited, this);
  }

  static void OnInhibited(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      // Cancelled means the guard is gone; otherwise there is no inhibitor on this desktop and
      // the X server's suspension is all there is.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<State*>(data)->inhibitPending = false;
      return;
    }
    auto* self = static_cast<State*>(data);
    self->inhibitPending = false;
    g_variant_get(reply, "(u)", &self->cookie);
    g_variant_unref(reply);
    if (!self->suspended) self->Uninhibit();
  }

  void Uninhibit() {
    if (!bus || cookie == 0) return;
    g_dbus_connection_call(bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", cookie),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr,
                           nullptr);
    cookie = 0;
  }
};

ScreenSaverGuard::ScreenSaverGuard(GtkWindow* window) : state_(std::make_unique<State>()) {
  state_->window = GObjectRef<GtkWindow>::Ref(window);
  state_->display = GObjectRef<GdkDisplay>::Ref(gtk_widget_get_display(GTK_WIDGET(window)));
  // Only the session's own bus, never one started for the program.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && g_strcmp0(address, "disabled:") != 0) {
    state_->bus =
        GObjectRef<GDBusConnection>::Steal(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  }
  state_->handler = g_signal_connect_swapped(
      window, "notify::is-active",
      G_CALLBACK(+[](gpointer data, GParamSpec*) { static_cast<State*>(data)->Update(); }),
      state_.get());
  state_->Update();
}

ScreenSaverGuard::~ScreenSaverGuard() {
  g_cancellable_cancel(state_->cancellable.get());
  // Destroying the window took its handlers with it.
  if (g_signal_handler_is_connected(state_->window.get(), state_->handler)) {
    g_signal_handler_disconnect(state_->window.get(), state_->handler);
  }
  if (state_->suspended) {
    if (Display* x = state_->XDisplay()) XScreenSaverSuspend(x, False);
  }
  state_->Uninhibit();
  if (state_->bus) g_dbus_connection_flush_sync(state_->bus.get(), nullptr, nullptr);
}

}  // namespace platform::gtk
