/*
 * Places things along a row by running one edge across the given widths, from the left for panels
 * and notices, from the right for boxes. The panel functions and NoticeRect take the same step of
 * width plus gap, so a change to it in one must be made in the others, or edges and rectangles
 * stop agreeing. FitFrame works on a single frame instead. Nothing is kept between calls.
 */
#include "toolkit/Layout.h"

#include <algorithm>

namespace toolkit::layout {

std::vector<int> PanelRightEdges(const std::vector<int>& widths, int gap) {
  std::vector<int> edges;
  int left = 0;
  for (int width : widths) {
    // Widths 50 and 30 with a gap of 4 give edges 50 and 84.
    edges.push_back(left + width);
    left += width + gap;
  }
  return edges;
}

std::optional<TRect> PanelRect(const std::vector<int>& widths, int index,
                               const StatusBarMetrics& metrics, int height) {
  if (index < 0 || index >= static_cast<int>(widths.size())) return std::nullopt;
  int left = 0;
  for (int i = 0; i < index; ++i) left += widths[i] + metrics.gap;
  return TRect{left, metrics.top, left + widths[index], height};
}

TRect NoticeRect(const std::vector<int>& widths, bool sizeGrip, const StatusBarMetrics& metrics,
                 int width, int height) {
  int left = metrics.noticeMargin;
  for (int panel : widths) left += panel + metrics.gap;
  const int right = width - (sizeGrip ? metrics.grip : 0) - metrics.noticeMargin;
  return {left, metrics.top, right > left ? right : left + 1, height};
}

bool OnSizeGrip(TPoint point, int width, int height, int grip) {
  return point.X >= width - grip && point.Y >= height - grip;
}

std::vector<TRect> RightToLeft(const TRect& row, const std::vector<int>& widths, int gap) {
  std::vector<TRect> boxes;
  int right = row.Right;
  for (int width : widths) {
    boxes.push_back({right - width, row.Top, right, row.Bottom});
    right -= width + gap;
  }
  return boxes;
}

std::optional<TRect> FitFrame(const TRect& frame, const TRect& area, TPoint border) {
  const bool inside = frame.Left >= area.Left && frame.Top >= area.Top &&
                      frame.Right <= area.Right && frame.Bottom <= area.Bottom;
  if (inside) return std::nullopt;
  const int width = std::min(frame.Right - frame.Left, area.Right - area.Left);
  const int height = std::min(frame.Bottom - frame.Top, area.Bottom - area.Top);
  if (width - border.X <= 0 || height - border.Y <= 0) return std::nullopt;
  // The size was cut to the area's above, so the upper bound is not below the lower one, as
  // std::clamp needs. A frame from 700 to 1000 in an area from 0 to 800 keeps its width of 300 and
  // moves to 500.
  const int left = std::clamp(frame.Left, area.Left, area.Right - width);
  const int top = std::clamp(frame.Top, area.Top, area.Bottom - height);
  return TRect{left, top, left + width, top + height};
}

}  // namespace toolkit::layout
