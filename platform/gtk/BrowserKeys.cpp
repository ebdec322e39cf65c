#include "platform/gtk/BrowserKeys.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/gtk/Browser.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Widgets.h"
#include "toolkit/Settings.h"

namespace platform::gtk {
namespace {

using toolkit::TControl;
using toolkit::TControlKind;

struct Keyed {
  GtkWidget* address = nullptr;
  GtkWidget* back = nullptr;
  GtkWidget* forward = nullptr;
};

GtkWidget* WidgetOf(TControl& control) {
  auto* host = dynamic_cast<GtkHost*>(control.Peer());
  return host ? host->Widget() : nullptr;
}

void Find(TControl& control, Keyed& found) {
  if (control.Kind() == TControlKind::Edit && !found.address) found.address = WidgetOf(control);
  if (control.Kind() == TControlKind::Button) {
    if (control.Text() == u"<<") found.back = WidgetOf(control);
    if (control.Text() == u">>") found.forward = WidgetOf(control);
  }
  if (auto* container = dynamic_cast<toolkit::TWinControl*>(&control)) {
    for (TControl* child : container->Controls()) Find(*child, found);
  }
}

gboolean ToAddressBox(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer entry) {
  gtk_widget_grab_focus(GTK_WIDGET(entry));
  // Whether or not the box had the keyboard already, what is typed next replaces the address.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  return TRUE;
}

// The engine passes a key to the page and, when the page did not use it (a Ctrl, a release),
// hands it back to the window a moment later, after telling the page's widget to let the next
// key it gets go by: it expects the key to come back through the page. A key typed just before
// Ctrl+L comes back once the keyboard is in the address box, and the next key typed into the
// page would be let go by, lost. So a key coming back from the page goes to the page.
class KeysBack {
 public:
  gboolean Key(GtkWindow* window, GdkEventKey& key) {
    GtkWidget* focus = gtk_window_get_focus(window);
    const bool pageHasKeys = IsPageWidget(focus);
    const auto back = std::find_if(withPage_.begin(), withPage_.end(),
                                   [&key](const Handed& handed) { return handed.Is(key); });
    if (back != withPage_.end()) {
      const GObjectRef<GtkWidget> page = back->page;
      withPage_.erase(back);
      if (pageHasKeys || !gtk_widget_get_realized(page.get())) return FALSE;
      gtk_widget_event(page.get(), reinterpret_cast<GdkEvent*>(&key));
      return TRUE;
    }
    if (pageHasKeys) {
      // The page uses most keys, and those never come back.
      if (withPage_.size() == kRemembered) withPage_.pop_front();
      withPage_.push_back(
          {key.type, key.time, key.hardware_keycode, key.state, GObjectRef<GtkWidget>::Ref(focus)});
    }
    return FALSE;
  }

 private:
  static constexpr std::size_t kRemembered = settings::handed_back::kRemembered;
  struct Handed {
    GdkEventType type;
    guint32 time;
    guint16 code;
    guint state;
    GObjectRef<GtkWidget> page;
    bool Is(const GdkEventKey& key) const {
      return key.type == type && key.time == time && key.hardware_keycode == code &&
             key.state == state;
    }
  };
  std::deque<Handed> withPage_;
};

gboolean OnKey(GtkWidget* window, GdkEventKey* key, gpointer keysBack) {
  return static_cast<KeysBack*>(keysBack)->Key(GTK_WINDOW(window), *key);
}

}  // namespace

void AddBrowserKeys(toolkit::TForm& form) {
  GtkWindow* window = WindowOf(form);
  if (!window) return;
  Keyed found;
  for (TControl* child : form.Controls()) Find(*child, found);
  auto keys = GObjectRef<GtkAccelGroup>::Steal(gtk_accel_group_new());
  gtk_window_add_accel_group(window, keys.get());
  if (found.address) {
    for (const guint key : {GDK_KEY_l, GDK_KEY_F6}) {
      GClosure* focus = g_cclosure_new(G_CALLBACK(ToAddressBox), found.address, nullptr);
      g_object_watch_closure(G_OBJECT(found.address), focus);
      gtk_accel_group_connect(keys.get(), key,
                              key == GDK_KEY_l ? GDK_CONTROL_MASK : GdkModifierType{},
                              GtkAccelFlags{}, focus);
    }
    auto back = std::make_unique<KeysBack>();
    for (const char* signal : {"key-press-event", "key-release-event"}) {
      g_signal_connect(window, signal, G_CALLBACK(OnKey), back.get());
    }
    // The window keeps it for as long as it exists.
    g_object_set_data_full(
        G_OBJECT(window), "varquelo-keys-back", back.release(),
        [](gpointer gone) { std::unique_ptr<KeysBack>(static_cast<KeysBack*>(gone)); });
  }
  // An accelerator of a widget only acts while the widget is sensitive and shown.
  if (found.back) {
    gtk_widget_add_accelerator(found.back, "clicked", keys.get(), GDK_KEY_Left, GDK_MOD1_MASK,
                               GtkAccelFlags{});
  }
  if (found.forward) {
    gtk_widget_add_accelerator(found.forward, "clicked", keys.get(), GDK_KEY_Right, GDK_MOD1_MASK,
                               GtkAccelFlags{});
  }
}

}  // namespace platform::gtk
