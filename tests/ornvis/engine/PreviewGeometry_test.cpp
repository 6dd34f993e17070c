/*
 * Checks which picture sizes count as wide enough for letterbox bars, and where a banner lands as
 * fractions of the picture's sides.
 */
#include "ornvis/engine/PreviewGeometry.h"

#include <gtest/gtest.h>

namespace {
TEST(PreviewGeometry, WidePicturesAreLetterboxed) {
  struct Case {
    int width, height;
    bool letterbox;
  };
  // The 1000-wide pair pins the limit between the ratios 1.515 (no bars) and 1.517 (bars); a zero
  // width gets none.
  const Case cases[] = {{1280, 720, true}, {1920, 1080, true}, {640, 480, false}, {720, 480, false},
                        {1000, 659, true}, {1000, 660, false}, {0, 480, false}};
  for (const Case& c : cases) EXPECT_EQ(PreviewNeedsLetterbox(c.width, c.height), c.letterbox) << c.width << "x" << c.height;
}

TEST(PreviewGeometry, BannerIsCentredAtTheTopAtItsOwnSize) {
  VMR9NormalizedRect rect = BannerRectangle(468, 60, 640, 360);
  // (640 - 468) / 2 leaves 86 pixels each side: 86 / 640 here, 554 / 640 for the right edge.
  EXPECT_FLOAT_EQ(rect.left, 0.134375f);
  EXPECT_FLOAT_EQ(rect.right, 0.865625f);
  EXPECT_FLOAT_EQ(rect.top, 0.0f);
  EXPECT_FLOAT_EQ(rect.bottom, 60.0f / 360.0f);
  VMR9NormalizedRect whole = BannerRectangle(640, 360, 640, 360);
  EXPECT_FLOAT_EQ(whole.left, 0.0f);
  EXPECT_FLOAT_EQ(whole.right, 1.0f);
  EXPECT_FLOAT_EQ(whole.bottom, 1.0f);
}
}  // namespace
