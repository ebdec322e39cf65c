// A container that places each child at the rectangle the layer gives it and asks for no size
// of its own, so the window can shrink below its children as the layout's anchors expect.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "toolkit/Types.h"

namespace platform::gtk {

GtkWidget* FixedAreaNew();
void FixedAreaPut(GtkWidget* area, GtkWidget* child, const toolkit::TRect& rect);
void FixedAreaMove(GtkWidget* area, GtkWidget* child, const toolkit::TRect& rect);
// Runs before the children are placed on every allocation, with the area's new size.
void FixedAreaOnAllocate(GtkWidget* area, std::function<void(int width, int height)> callback);

}  // namespace platform::gtk
