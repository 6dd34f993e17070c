// The desktop area selector's pull geometry, without a display.
#include "ornvis/ui/SelectAreaDrag.h"

#include <gtest/gtest.h>

#include "ornvis/ui/SourceRules.h"

namespace {
// Compares all four sides exactly, so that the pull test can check a whole rectangle in one
// expectation and print the sides itself when they differ.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

// Pins the grip boundary to the pixel: in a width of 400 the left grip is x 0 to 7 and the right
// one 392 to 399, so 8 and 391 already move the window. A corner is no value of its own but the
// two edge bits joined.
TEST(SelectAreaDrag, APressNearAnEdgeTakesThatEdgeNearACornerBothAndElsewhereTheWindow) {
  struct Case {
    int x, y;
    unsigned edges;
  };
  // A 400 x 300 window; the grips are the outer eight pixels.
  const Case cases[] = {
      {200, 150, kSelectAreaMove},
      {8, 8, kSelectAreaMove},
      {391, 291, kSelectAreaMove},
      {0, 150, kSelectAreaLeft},
      {7, 150, kSelectAreaLeft},
      {392, 150, kSelectAreaRight},
      {200, 3, kSelectAreaTop},
      {200, 299, kSelectAreaBottom},
      {2, 2, kSelectAreaLeft | kSelectAreaTop},
      {397, 297, kSelectAreaRight | kSelectAreaBottom},
      {397, 1, kSelectAreaRight | kSelectAreaTop},
      {1, 297, kSelectAreaLeft | kSelectAreaBottom},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectAreaEdgesAt(c.x, c.y, 400, 300, SelectAreaLook::Blended), c.edges) << c.x << "," << c.y;
  }
  // Too narrow for two grips: the nearer edge.
  EXPECT_EQ(SelectAreaEdgesAt(3, 150, 10, 300, SelectAreaLook::Blended), unsigned{kSelectAreaLeft});
  // With a width of 10, x = 6 lies within eight pixels of both sides; it is 6 from the first
  // column and 3 from the last, so the right edge wins. The height is still ample, so y = 5 adds
  // the top edge as usual.
  EXPECT_EQ(SelectAreaEdgesAt(6, 5, 10, 300, SelectAreaLook::Blended), unsigned{kSelectAreaRight | kSelectAreaTop});
}

// Here a press has to be on the frame and also near a corner to size the window. Along the top, x
// = 23 still takes the left corner and 24 moves; on the right the corner begins at 400 - 24 = 376,
// so 375 moves.
TEST(SelectAreaDrag, OnTheFrameOnlySelectorTheSidesTakeTheWindowAndTheCornersSizeIt) {
  struct Case {
    int x, y;
    unsigned edges;
  };
  // A 400 x 300 window: a side within 24 pixels of a corner takes that corner.
  const Case cases[] = {
      {200, 3, kSelectAreaMove},
      {0, 150, kSelectAreaMove},
      {397, 150, kSelectAreaMove},
      {200, 299, kSelectAreaMove},
      {24, 2, kSelectAreaMove},
      {375, 297, kSelectAreaMove},
      {23, 2, kSelectAreaLeft | kSelectAreaTop},
      {2, 23, kSelectAreaLeft | kSelectAreaTop},
      {376, 1, kSelectAreaRight | kSelectAreaTop},
      {398, 290, kSelectAreaRight | kSelectAreaBottom},
      {5, 280, kSelectAreaLeft | kSelectAreaBottom},
      {2, 2, kSelectAreaLeft | kSelectAreaTop},
      // Inside the frame (the block of buttons): the window.
      {200, 30, kSelectAreaMove},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectAreaEdgesAt(c.x, c.y, 400, 300, SelectAreaLook::FrameOnly), c.edges) << c.x << "," << c.y;
  }
}

TEST(SelectAreaDrag, AMoveKeepsTheSizeAndAPulledEdgeStopsAtTheLeastSize) {
  const RECT start{100, 50, 500, 350};
  struct Case {
    unsigned edges;
    int dx, dy;
    RECT expected;
  };
  // Only the pulled edges follow the pointer: the left edge pulled by -30, 500 ignores the 500. In
  // the least-size cases the start is 400 wide, so a pull of 390 inwards would leave 10.
  const Case cases[] = {
      {kSelectAreaMove, 60, -40, {160, 10, 560, 310}},
      {kSelectAreaRight | kSelectAreaBottom, 60, 45, {100, 50, 560, 395}},
      {kSelectAreaLeft | kSelectAreaTop, 60, 45, {160, 95, 500, 350}},
      {kSelectAreaLeft, -30, 500, {70, 50, 500, 350}},
      // Pulled past the least size: 200 wide, 56 high, the opposite edge where it was.
      {kSelectAreaRight, -390, 0, {100, 50, 100 + kSelectAreaMinWidth, 350}},
      {kSelectAreaLeft, 390, 0, {500 - kSelectAreaMinWidth, 50, 500, 350}},
      {kSelectAreaTop, 0, 400, {100, 350 - kSelectAreaMinHeight, 500, 350}},
      {kSelectAreaBottom, 0, -400, {100, 50, 500, 50 + kSelectAreaMinHeight}},
  };
  for (const Case& c : cases) {
    const RECT got = PullSelectArea(start, c.edges, c.dx, c.dy);
    EXPECT_TRUE(got == c.expected) << c.edges << " by " << c.dx << "," << c.dy << ": " << got.left << ","
                                   << got.top << "," << got.right << "," << got.bottom;
  }
}
