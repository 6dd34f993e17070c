// The inset frame's geometry: where it starts, which zone the pointer grabs, and what a drag and the
// button release do to it, including drags that try to turn it inside out or push it off the overlay.
#include "ornvis/ui/InsetGeometry.h"

#include <gtest/gtest.h>

namespace {
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
}  // namespace

TEST(InsetGeometry, FirstFrameHasAClientWidthOfAMultipleOfFourAndFitsTheOverlay) {
  struct Case {
    int w, h;
    RECT want;
  } cases[] = {
      {640, 360, {330, 190, 632, 350}},  // 300 wide already, plus the border
      {641, 360, {330, 190, 636, 350}},  // 301 grows to 304
      {640, 480, {330, 250, 632, 470}},
      {30, 20, {12, 2, 30, 20}},         // no room for the quarter: the minimum at the far corner
  };
  for (const Case& c : cases) {
    const RECT r = InitialInsetFrame(c.w, c.h);
    EXPECT_TRUE(Same(r, c.want)) << c.w << "x" << c.h << " gave " << Text(r);
  }
}

TEST(InsetGeometry, ZonesAtCornersEdgesAndInside) {
  const RECT f{100, 100, 200, 180};
  struct Case {
    POINT p;
    int zone;
  } cases[] = {
      {{100, 100}, kZoneTopLeft},     {{103, 97}, kZoneTopLeft},     {{200, 180}, kZoneBottomRight},
      {{98, 182}, kZoneBottomLeft},   {{201, 99}, kZoneTopRight},    {{102, 140}, kZoneLeft},
      {{197, 140}, kZoneRight},       {{150, 103}, kZoneTop},        {{150, 177}, kZoneBottom},
      {{104, 140}, kZoneMove},        {{150, 140}, kZoneMove},       {{150, 104}, kZoneMove},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsetZoneAt(c.p, f), c.zone) << c.p.x << "," << c.p.y;
  }
}

TEST(InsetGeometry, DragsMoveOnlyTheirEdgesAndStopAtTheOverlayAndTheMinimum) {
  const SIZE overlay{640, 480};
  const RECT s{100, 100, 302, 252};
  struct Case {
    int zone, dx, dy;
    RECT want;
    const char* label;
  } cases[] = {
      {kZoneMove, 10, -20, {110, 80, 312, 232}, "move"},
      {kZoneMove, -500, 900, {0, 328, 202, 480}, "move past two sides stops at them"},
      {kZoneTopLeft, 5, 6, {105, 106, 302, 252}, "top-left"},
      {kZoneBottomRight, 7, 8, {100, 100, 309, 260}, "bottom-right"},
      {kZoneBottomLeft, -5, 5, {95, 100, 302, 257}, "bottom-left"},
      {kZoneTopRight, 5, -5, {100, 95, 307, 252}, "top-right"},
      {kZoneLeft, 0, 50, {100, 100, 302, 252}, "left edge ignores dy"},
      {kZoneRight, 1000, 0, {100, 100, 640, 252}, "right edge stops at the overlay"},
      {kZoneLeft, 1000, 0, {284, 100, 302, 252}, "left edge cannot pass the right one"},
      {kZoneTop, 0, -1000, {100, 0, 302, 252}, "top edge stops at the overlay"},
      {kZoneBottom, 0, -1000, {100, 100, 302, 118}, "bottom edge keeps the minimum height"},
      {kZoneNone, 10, 10, {100, 100, 302, 252}, "no zone, no change"},
  };
  for (const Case& c : cases) {
    const RECT r = DragInsetFrame(s, c.zone, c.dx, c.dy, overlay);
    EXPECT_TRUE(Same(r, c.want)) << c.label << ": " << Text(r);
  }
}

TEST(InsetGeometry, FrameTouchingTheLeftSideCanStillBeNarrowedFromTheRight) {
  const RECT s{0, 10, 200, 110};
  const RECT r = DragInsetFrame(s, kZoneRight, -50, 0, SIZE{640, 480});
  EXPECT_TRUE(Same(r, RECT{0, 10, 150, 110})) << Text(r);
}

TEST(InsetGeometry, ReleaseRoundsTheClientWidthUpToAMultipleOfFour) {
  const SIZE overlay{640, 480};
  // Client 201 wide becomes 204; the height stays.
  EXPECT_TRUE(Same(SettleInsetFrame(RECT{10, 20, 213, 120}, overlay), RECT{10, 20, 216, 120}));
  EXPECT_TRUE(Same(SettleInsetFrame(RECT{10, 20, 216, 120}, overlay), RECT{10, 20, 216, 120}));  // 204 stays
  // No room to grow at the right side: rounded down instead, never past the overlay.
  EXPECT_TRUE(Same(SettleInsetFrame(RECT{437, 20, 640, 120}, overlay), RECT{437, 20, 639, 120}));
}
