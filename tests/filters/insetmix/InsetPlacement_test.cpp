// Where an inset rectangle (top-down, frame pixels) lands in a bottom-up frame, and what is left of one
// that does not fit the frame.
#include "filters/insetmix/InsetPlacement.h"

#include <gtest/gtest.h>

#include <climits>

TEST(InsetPlacementTest, KeepsThePartInsideTheFrameCountedFromTheBottomLine) {
  constexpr int W = 64, H = 48;
  struct Case {
    const char* what;
    int left, top, width, height;
    InsetPlacement expected;  // x, row, width, height
  };
  const Case cases[] = {
      {"inside", 8, 10, 16, 12, {8, 26, 16, 12}},
      {"top line of the picture", 8, 0, 16, 12, {8, 36, 16, 12}},
      {"bottom line of the picture", 0, 36, 16, 12, {0, 0, 16, 12}},
      {"the whole frame", 0, 0, W, H, {0, 0, W, H}},
      {"past the right and bottom edges", 56, 40, 16, 16, {56, 0, 8, 8}},
      {"before the left and top edges", -8, -4, 16, 16, {0, 36, 8, 12}},
      {"larger than the frame on every side", -10, -10, 100, 100, {0, 0, W, H}},
      {"right of the frame", 64, 0, 16, 16, {}},
      {"below the frame", 0, 48, 16, 16, {}},
      {"left of the frame", -16, 0, 16, 16, {}},
      {"no width", 8, 8, 0, 16, {}},
      {"negative height", 8, 8, 16, -4, {}},
      {"near the int limits", INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, {}},
      {"wraps past INT_MAX if added in 32 bits", INT_MIN + 1, 0, INT_MAX, 16, {}},
  };
  for (const Case& c : cases) {
    const InsetPlacement p = PlaceInset(c.left, c.top, c.width, c.height, W, H);
    // An empty result is judged by Empty() alone; its position and size are not compared, so a
    // rectangle wholly outside may leave any values there that still count as empty.
    if (c.expected.Empty()) {
      EXPECT_TRUE(p.Empty()) << c.what;
      continue;
    }
    EXPECT_EQ(p.x, c.expected.x) << c.what;
    EXPECT_EQ(p.row, c.expected.row) << c.what;
    EXPECT_EQ(p.width, c.expected.width) << c.what;
    EXPECT_EQ(p.height, c.expected.height) << c.what;
  }
}
