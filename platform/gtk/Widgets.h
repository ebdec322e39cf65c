// GTK widgets behind the layer's controls.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/FixedArea.h"
#include "platform/gtk/GObjectRef.h"
#include "toolkit/Controls.h"

namespace platform::gtk {

// What every GTK peer offers the others: its widget, and where its children go.
class GtkHost {
 public:
  virtual ~GtkHost() = default;
  virtual GtkWidget* Widget() const = 0;
  virtual GtkWidget* ChildArea() const { return nullptr; }
  virtual void TakeFocus() { gtk_widget_grab_focus(Widget()); }
};

// The common part of a peer: placement in the parent's area, visibility and sensitivity.
// Control is the kind of control the peer shows, so that each peer reads its own properties.
template <class Interface, class Control = toolkit::TControl>
class WidgetPeer : public Interface, public GtkHost {
 public:
  WidgetPeer(Control& control, GtkWidget* widget)
      : control_(control), widget_(GObjectRef<GtkWidget>::Adopt(widget)) {}
  ~WidgetPeer() override {
    if (GtkWidget* parent = gtk_widget_get_parent(widget_.get())) {
      gtk_container_remove(GTK_CONTAINER(parent), widget_.get());
    }
    gtk_widget_destroy(widget_.get());
  }
  GtkWidget* Widget() const override { return widget_.get(); }
  void SetFocus() override { TakeFocus(); }

 protected:
  void ParentChanged() override;
  void BoundsChanged() override {
    if (GtkWidget* area = gtk_widget_get_parent(widget_.get())) {
      FixedAreaMove(area, widget_.get(), control_.BoundsRect());
    }
  }
  void VisibleChanged() override { gtk_widget_set_visible(widget_.get(), control_.Visible()); }
  void EnabledChanged() override { gtk_widget_set_sensitive(widget_.get(), control_.Enabled()); }
  Control& control_;

 private:
  GtkWidget* ParentArea() const;
  GObjectRef<GtkWidget> widget_;
};

template <class Interface, class Control>
GtkWidget* WidgetPeer<Interface, Control>::ParentArea() const {
  toolkit::TWinControl* parent = control_.Parent();
  if (!parent) return nullptr;
  auto* host = dynamic_cast<GtkHost*>(parent->Peer());
  return host ? host->ChildArea() : nullptr;
}

template <class Interface, class Control>
void WidgetPeer<Interface, Control>::ParentChanged() {
  GtkWidget* widget = widget_.get();
  GtkWidget* area = ParentArea();
  GtkWidget* current = gtk_widget_get_parent(widget);
  if (current == area) return;
  if (current) gtk_container_remove(GTK_CONTAINER(current), widget);
  if (area) {
    FixedAreaPut(area, widget, control_.BoundsRect());
    gtk_widget_set_visible(widget, control_.Visible());
  }
}

// The peer of every control but the web browser's.
std::unique_ptr<toolkit::ControlPeer> CreateWidgetPeer(toolkit::TControl& control);

// The main window's GTK window, once the form has a peer.
GtkWindow* WindowOf(toolkit::TForm& form);

// Shows the form's window and everything in it the layer marks visible. Without a window
// manager, the program's dialogs are given a frame of their own from then on.
void ShowForm(toolkit::TForm& form);

// Maximises a window that is not shown yet; with no window manager to do it, the window is
// given its monitor's work area.
void Maximize(GtkWindow* window);

}  // namespace platform::gtk
