/*
 * A GTK container without a window of its own, holding children with rectangles measured from its
 * corner. Each allocation first runs the callback, which may move children, and then places the
 * visible ones from the updated list. A child put or moved at another time queues a new allocation
 * instead.
 */
#include "platform/gtk/FixedArea.h"

#include <algorithm>
#include <vector>

namespace platform::gtk {
namespace {

// The widget is a bare pointer: the reference taken by gtk_widget_set_parent keeps it alive until
// Remove unparents it.
struct Child {
  GtkWidget* widget;
  toolkit::TRect rect;
};

struct AreaState {
  std::vector<Child> children;
  std::function<void(int, int)> onAllocate;
  // Set while onAllocate runs, so that moves made there do not queue another allocation; the pass
  // under way picks them up.
  bool allocating = false;
};

struct VqFixedArea {
  GtkContainer parent;
  AreaState* state;
};

struct VqFixedAreaClass {
  GtkContainerClass parent_class;
};

G_DEFINE_TYPE(VqFixedArea, vq_fixed_area, GTK_TYPE_CONTAINER)

AreaState& StateOf(GtkWidget* widget) {
  return *reinterpret_cast<VqFixedArea*>(widget)->state;
}

void vq_fixed_area_init(VqFixedArea* self) {
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
  // GObject runs no C++ constructors, so the state is built in place here, and Finalize must call
  // its destructor by hand before freeing the memory.
  self->state = g_new0(AreaState, 1);
  new (self->state) AreaState();
}

void Finalize(GObject* object) {
  auto* self = reinterpret_cast<VqFixedArea*>(object);
  self->state->~AreaState();
  g_free(self->state);
  G_OBJECT_CLASS(vq_fixed_area_parent_class)->finalize(object);
}

void PreferredZero(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 0;
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  AreaState& state = StateOf(widget);
  state.allocating = true;
  if (state.onAllocate) state.onAllocate(allocation->width, allocation->height);
  state.allocating = false;
  // Copied after the callback, so that its new rectangles count in this pass and later changes to
  // the list do not disturb the loop.
  for (const Child& child : std::vector<Child>(state.children)) {
    if (!gtk_widget_get_visible(child.widget)) continue;
    // GTK wants each child measured before it is placed.
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(child.widget, &minimum, nullptr);
    // Without a window of its own, the area must add its origin: at 10, 20 a rectangle of left 5,
    // top 5, right 5, bottom 30 is placed at 15, 25, and its width of 0 is raised to 1.
    GtkAllocation placed = {allocation->x + child.rect.Left, allocation->y + child.rect.Top,
                            std::max(1, child.rect.Right - child.rect.Left),
                            std::max(1, child.rect.Bottom - child.rect.Top)};
    gtk_widget_size_allocate(child.widget, &placed);
  }
}

void Remove(GtkContainer* container, GtkWidget* widget) {
  auto& children = StateOf(GTK_WIDGET(container)).children;
  auto it = std::find_if(children.begin(), children.end(),
                         [widget](const Child& c) { return c.widget == widget; });
  if (it == children.end()) return;
  // Read before unparenting, which may drop the last reference to the widget.
  const bool visible = gtk_widget_get_visible(widget);
  children.erase(it);
  gtk_widget_unparent(widget);
  if (visible) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void Forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  // Destroying the container destroys its children through this walk, and each one then leaves the
  // list by Remove; the copy keeps the loop valid.
  for (const Child& child : std::vector<Child>(StateOf(GTK_WIDGET(container)).children)) {
    callback(child.widget, data);
  }
}

void vq_fixed_area_class_init(VqFixedAreaClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = PreferredZero;
  widget_class->get_preferred_height = PreferredZero;
  widget_class->size_allocate = SizeAllocate;
  auto* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->remove = Remove;
  container_class->forall = Forall;
}

void Relayout(GtkWidget* area) {
  if (!StateOf(area).allocating) gtk_widget_queue_allocate(area);
}

}  // namespace

GtkWidget* FixedAreaNew() {
  return GTK_WIDGET(g_object_new(vq_fixed_area_get_type(), nullptr));
}

void FixedAreaPut(GtkWidget* area, GtkWidget* child, const toolkit::TRect& rect) {
  StateOf(area).children.push_back({child, rect});
  gtk_widget_set_parent(child, area);
  Relayout(area);
}

void FixedAreaMove(GtkWidget* area, GtkWidget* child, const toolkit::TRect& rect) {
  for (Child& c : StateOf(area).children) {
    if (c.widget == child) c.rect = rect;
  }
  Relayout(area);
}

void FixedAreaOnAllocate(GtkWidget* area, std::function<void(int, int)> callback) {
  StateOf(area).onAllocate = std::move(callback);
}

}  // namespace platform::gtk
