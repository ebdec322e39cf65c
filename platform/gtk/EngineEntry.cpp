// The engine module's entry: the one symbol it exports.
#include <webkit2/webkit2.h>

#include "platform/gtk/Engine.h"
#include "platform/gtk/FilterBracket.h"
#include "platform/gtk/HeldKeys.h"
#include "platform/gtk/WebView.h"

namespace platform::gtk {
namespace {

// The web view holding the focus in the window the event is for, if any.
GtkWidget* WebViewWithFocus(const GdkEvent& event) {
  gpointer data = nullptr;
  if (event.any.window) gdk_window_get_user_data(event.any.window, &data);
  if (!data || !GTK_IS_WIDGET(data)) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(data));
  if (!GTK_IS_WINDOW(toplevel)) return nullptr;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  return focus && WEBKIT_IS_WEB_VIEW(focus) ? focus : nullptr;
}

bool OfferToGate(GdkEvent* event, bool inDialog) {
  return GateTakes(event, WebViewWithFocus(*event), inDialog);
}

void BeginFiltered(const GdkEvent* key, bool enter, std::uint32_t typedAt) {
  BeginFilteredMessage(key, key ? WebViewWithFocus(*key) : nullptr, enter, typedAt);
}

}  // namespace
}  // namespace platform::gtk

extern "C" __attribute__((visibility("default"))) const platform::gtk::EngineModule*
varquelo_engine() {
  using namespace platform::gtk;
  static const EngineModule module{kEngineInterface,     OpenWebView, SetEventRoad,
                                   KeysWaiting,          OfferToGate, BeginFiltered,
                                   FinishFilteredMessage};
  return &module;
}
