#include "platform/gtk/BrowserKeys.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/Browser.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Widgets.h"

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

// The engine passes a key to the page and, when the page did not use it, hands it back to the
// window a moment later, after telling the page's widget to let the next key it gets go by: it
// expects the key to come back through the page. A key typed just before Ctrl+L (its Ctrl,
// say) comes back once the keyboard is in the address box, and the next key typed into the
// page would be let go by, lost. Keys typed before the page lost the keyboard go back to it.
struct AddressBox {
  GtkWidget* entry;
  GObjectRef<GtkWidget> page;
  guint32 pageLeftAt = 0;
};

gboolean ToAddressBox(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer data) {
  auto* box = static_cast<AddressBox*>(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (IsPageWidget(focus)) {
    box->page = GObjectRef<GtkWidget>::Ref(focus);
    box->pageLeftAt = gtk_get_current_event_time();
  }
  gtk_widget_grab_focus(box->entry);
  // Whether or not the box had the keyboard already, what is typed next replaces the address.
  gtk_editable_select_region(GTK_EDITABLE(box->entry), 0, -1);
  return TRUE;
}

gboolean HandBackToPage(GtkWidget* window, GdkEventKey* key, gpointer data) {
  auto* box = static_cast<AddressBox*>(data);
  if (!box->page || IsPageWidget(gtk_window_get_focus(GTK_WINDOW(window)))) return FALSE;
  // Typed before (the server's clock wraps).
  if (static_cast<gint32>(key->time - box->pageLeftAt) >= 0) return FALSE;
  gtk_widget_event(box->page.get(), reinterpret_cast<GdkEvent*>(key));
  return TRUE;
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
    auto box = std::make_unique<AddressBox>();
    box->entry = found.address;
    for (const guint key : {GDK_KEY_l, GDK_KEY_F6}) {
      GClosure* focus = g_cclosure_new(G_CALLBACK(ToAddressBox), box.get(), nullptr);
      gtk_accel_group_connect(keys.get(), key,
                              key == GDK_KEY_l ? GDK_CONTROL_MASK : GdkModifierType{},
                              GtkAccelFlags{}, focus);
    }
    for (const char* signal : {"key-press-event", "key-release-event"}) {
      g_signal_connect(window, signal, G_CALLBACK(HandBackToPage), box.get());
    }
    // The window keeps it for as long as it exists.
    g_object_set_data_full(
        G_OBJECT(window), "varquelo-address-box", box.release(),
        [](gpointer gone) { std::unique_ptr<AddressBox>(static_cast<AddressBox*>(gone)); });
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
