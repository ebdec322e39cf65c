// Where the status bar's parts and a window's frame go, as both backends place them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/Layout.h"

using toolkit::TPoint;
using toolkit::TRect;
namespace layout = toolkit::layout;

namespace toolkit {
// Failures name the rectangle, not its bytes.
void PrintTo(const TRect& r, std::ostream* out) {
  *out << "{" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "}";
}
}  // namespace toolkit

namespace {

// The GTK status bar's own: panels 2 apart and 2 down, a 14-pixel grip, notices 4 in.
constexpr layout::StatusBarMetrics kDrawn{2, 2, 14, 4};
// The form's three panels.
const std::vector<int> kPanels{150, 75, 200};

TEST(StatusBarLayout, PanelEdgesFollowTheWidthsAndGaps) {
  const struct {
    std::vector<int> widths;
    int gap;
    std::vector<int> edges;
  } cases[] = {
      {{}, 0, {}},
      {{150}, 0, {150}},
      {{150, 75, 200}, 0, {150, 225, 425}},
      {{150, 75, 200}, 2, {150, 227, 429}},
      {{0, 10}, 3, {0, 13}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::PanelRightEdges(c.widths, c.gap), c.edges) << "gap " << c.gap;
  }
}

TEST(StatusBarLayout, PanelRectanglesRunFromTheTopOffsetToTheBarsBottom) {
  const struct {
    int index;
    int height;
    std::optional<TRect> rect;
  } cases[] = {
      {0, 19, TRect{0, 2, 150, 19}},   {1, 19, TRect{152, 2, 227, 19}},
      {2, 23, TRect{229, 2, 429, 23}}, {3, 19, std::nullopt},
      {-1, 19, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::PanelRect(kPanels, c.index, kDrawn, c.height), c.rect) << c.index;
  }
  // Each panel's right edge is the one a system status bar would be given.
  const auto edges = layout::PanelRightEdges(kPanels, kDrawn.gap);
  for (int i = 0; i < static_cast<int>(kPanels.size()); ++i) {
    EXPECT_EQ(layout::PanelRect(kPanels, i, kDrawn, 19)->Right, edges[i]) << i;
  }
}

TEST(StatusBarLayout, NoticesTakeTheFreePartLeftOfTheGrip) {
  const struct {
    std::vector<int> widths;
    bool grip;
    int width;
    TRect rect;
  } cases[] = {
      // After the panels and their gaps, 4 in from each end, the grip left clear.
      {kPanels, true, 800, {435, 2, 782, 19}},
      {kPanels, false, 800, {435, 2, 796, 19}},
      {{}, true, 300, {4, 2, 282, 19}},
      // A bar too narrow for it keeps a one-pixel notice after the panels.
      {kPanels, true, 440, {435, 2, 436, 19}},
      {kPanels, true, 100, {435, 2, 436, 19}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::NoticeRect(c.widths, c.grip, kDrawn, c.width, 19), c.rect)
        << c.width << (c.grip ? " with grip" : " without grip");
  }
}

TEST(StatusBarLayout, TheGripIsTheLowerRightSquare) {
  const struct {
    TPoint point;
    bool on;
  } cases[] = {
      {{786, 5}, true},  {{799, 18}, true}, {{785, 5}, false},
      {{790, 4}, false}, {{0, 18}, false},  {{786, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::OnSizeGrip(c.point, 800, 19, 14), c.on) << c.point.X << "," << c.point.Y;
  }
}

TEST(StatusBarLayout, ButtonsGoRightToLeftWithGaps) {
  const TRect row{0, 3, 500, 20};
  EXPECT_EQ(layout::RightToLeft(row, {}, 4), std::vector<TRect>{});
  EXPECT_EQ(layout::RightToLeft(row, {80}, 4), (std::vector<TRect>{{420, 3, 500, 20}}));
  EXPECT_EQ(layout::RightToLeft(row, {80, 60}, 4),
            (std::vector<TRect>{{420, 3, 500, 20}, {356, 3, 416, 20}}));
  EXPECT_EQ(layout::RightToLeft(row, {80, 60}, 0),
            (std::vector<TRect>{{420, 3, 500, 20}, {360, 3, 420, 20}}));
}

TEST(WindowLayout, AFrameOffItsWorkAreaShrinksAndMovesIn) {
  // 1366 x 768 with a 32-pixel panel at the top.
  const TRect area{0, 32, 1366, 768};
  const struct {
    const char* what;
    TRect frame;
    TPoint border;
    std::optional<TRect> fitted;
  } cases[] = {
      {"inside", {100, 100, 900, 700}, {}, std::nullopt},
      {"filling the area", {0, 32, 1366, 768}, {}, std::nullopt},
      {"under the panel", {100, 0, 900, 600}, {}, TRect{100, 32, 900, 632}},
      {"off the right edge", {1000, 100, 1600, 500}, {}, TRect{766, 100, 1366, 500}},
      {"off the left and bottom", {-50, 500, 350, 900}, {}, TRect{0, 368, 400, 768}},
      // The layout's 1153 x 700 client with a 10 x 37 frame around it.
      {"too big", {100, 50, 1263, 787}, {10, 37}, TRect{100, 32, 1263, 768}},
      {"wider and taller", {-20, 10, 1500, 900}, {10, 37}, TRect{0, 32, 1366, 768}},
      // The frame alone would fill the area: nothing is left for the client.
      {"no room", {0, 0, 1400, 800}, {1366, 37}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::FitFrame(c.frame, area, c.border), c.fitted) << c.what;
  }
  // An empty work area has no room for any window.
  EXPECT_EQ(layout::FitFrame({0, 0, 100, 100}, {200, 200, 200, 200}), std::nullopt);
}

}  // namespace
