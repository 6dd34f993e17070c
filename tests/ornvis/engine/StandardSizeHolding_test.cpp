// The frame size the desktop and image graphs put a picture into.
#include "ornvis/engine/StandardSizeHolding.h"

#include <gtest/gtest.h>

#include <string>

TEST(StandardSizeHoldingTest, FirstRowInTableOrderThatHoldsBothSidesElseTheLargest) {
  struct Case {
    long long width, height;
    LONG wantWidth, wantHeight;
  };
  const Case cases[] = {
      {1366, 768, 1400, 1050},  // 1280x720 and 1280x960 are too narrow; 1400x1050 comes before 1600x900
      {640, 480, 640, 480},     // equal sides fit
      {641, 480, 800, 600},
      {500, 200, 512, 384},
      {1920, 1080, 1920, 1080},
      {1, 1, 320, 180},
      {2100, 1000, 2048, 1536},  // wider than every row
      {1000, 2000, 2048, 1536},  // higher than every row
  };
  for (const Case& c : cases) {
    const SIZE size = SmallestStandardSizeHolding(c.width, c.height);
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(size.cx, c.wantWidth) << label;
    EXPECT_EQ(size.cy, c.wantHeight) << label;
  }
}
