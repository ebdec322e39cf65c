// Where the parts of the window go: the status bar's panels and the free part after them, the
// size grip, buttons set from a right edge, a window's frame brought into its work area. Plain
// arithmetic on rectangles, so that both backends place things by the same rules; each backend
// supplies its own metrics (a status bar of its own draws gaps, the system's draws borders).
#pragma once

#include <optional>
#include <vector>

#include "toolkit/Types.h"

namespace toolkit::layout {

// A status bar that draws its own panels: left to right, `gap` pixels apart, `top` pixels below
// the bar's top edge; notices go after them, `noticeMargin` in from both ends of the free part,
// left of the size grip's square of `grip` pixels.
struct StatusBarMetrics {
  int gap = 0;
  int top = 0;
  int grip = 0;
  int noticeMargin = 0;
};

// The right edge of each panel, as the system's status bar takes its parts.
std::vector<int> PanelRightEdges(const std::vector<int>& widths, int gap);

// Panel `index` of a bar `height` high; none past the last panel.
std::optional<TRect> PanelRect(const std::vector<int>& widths, int index,
                               const StatusBarMetrics& metrics, int height);

// The free part after the panels, in a bar `width` by `height`: at least one pixel wide however
// narrow the bar, so that what it holds keeps a place.
TRect NoticeRect(const std::vector<int>& widths, bool sizeGrip, const StatusBarMetrics& metrics,
                 int width, int height);

// The point lies on the size grip of a bar `width` by `height`.
bool OnSizeGrip(TPoint point, int width, int height, int grip);

// Boxes of the given widths set right to left from `row`'s right edge, `gap` apart, as high as
// `row`; the first width is the rightmost box.
std::vector<TRect> RightToLeft(const TRect& row, const std::vector<int>& widths, int gap);

// A window's frame brought into the work area: shrunk to fit, then moved in. None when it is
// inside already, or when the area leaves no room for the client within a frame whose borders
// take `border` (their total width and height).
std::optional<TRect> FitFrame(const TRect& frame, const TRect& area, TPoint border = {});

}  // namespace toolkit::layout
