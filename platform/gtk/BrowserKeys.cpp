#include "platform/gtk/BrowserKeys.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/gtk/Browser.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Shortcuts.h"
#include "platform/gtk/Widgets.h"
#include "toolkit/Application.h"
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

// A button takes its key only while it is shown and not greyed out, as a click would.
bool Press(GtkWidget* button) {
  if (!button || !gtk_widget_is_sensitive(button) || !gtk_widget_get_visible(button)) return false;
  gtk_button_clicked(GTK_BUTTON(button));
  return true;
}

// The window manager's close, put in the queue so that it takes the same road: the
// application's filter, then the window's question when keys are at risk.
void AskToClose(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface) return;
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(surface));
  close->any.send_event = TRUE;
  gdk_event_put(close);
  gdk_event_free(close);
}

bool Act(GtkWindow* window, const Keyed& keyed, ShortcutAction action) {
  switch (action) {
    case ShortcutAction::AddressBox:
      if (!keyed.address) return false;
      gtk_widget_grab_focus(keyed.address);
      // Whether or not the box had the keyboard already, what is typed next replaces it.
      gtk_editable_select_region(GTK_EDITABLE(keyed.address), 0, -1);
      return true;
    case ShortcutAction::Back:
      return Press(keyed.back);
    case ShortcutAction::Forward:
      return Press(keyed.forward);
    case ShortcutAction::Reload:
      toolkit::AtEventBoundary([] { ReloadPage(); });
      return true;
    case ShortcutAction::Quit:
      AskToClose(window);
      return true;
    case ShortcutAction::None:
      break;
  }
  return false;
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

gboolean OnShortcut(GtkWidget* window, GdkEventKey* key, gpointer keyed) {
  const ShortcutAction action = ShortcutOf(key->keyval, key->state);
  return Act(GTK_WINDOW(window), *static_cast<Keyed*>(keyed), action) ? TRUE : FALSE;
}

}  // namespace

void AddBrowserKeys(toolkit::TForm& form) {
  GtkWindow* window = WindowOf(form);
  if (!window) return;
  auto found = std::make_unique<Keyed>();
  for (TControl* child : form.Controls()) Find(*child, *found);
  if (found->address) {
    auto back = std::make_unique<KeysBack>();
    for (const char* signal : {"key-press-event", "key-release-event"}) {
      g_signal_connect(window, signal, G_CALLBACK(OnKey), back.get());
    }
    // The window keeps it for as long as it exists.
    g_object_set_data_full(
        G_OBJECT(window), "varquelo-keys-back", back.release(),
        [](gpointer gone) { std::unique_ptr<KeysBack>(static_cast<KeysBack*>(gone)); });
  }
  // Before the window's own handling, which gives the key to the widget with the keyboard.
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnShortcut), found.get());
  g_object_set_data_full(G_OBJECT(window), "varquelo-shortcuts", found.release(),
                         [](gpointer gone) { std::unique_ptr<Keyed>(static_cast<Keyed*>(gone)); });
}

}  // namespace platform::gtk
