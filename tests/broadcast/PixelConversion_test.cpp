#include "broadcast/PixelConversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "broadcast/IntakeQueues.h"

namespace {
struct PixelCase {
  const char* name;
  std::uint8_t b0, b1, b2;  // blue, green, red
  std::uint8_t y, u, v;
};

// One colour over a whole 2x2 picture gives these Y, U, V samples.
TEST(PixelConversion, ColoursGiveTheirLimitedRangeSamples) {
  const PixelCase cases[] = {
      {"white", 255, 255, 255, 235, 128, 128},
      {"black", 0, 0, 0, 16, 128, 128},
      {"red", 0, 0, 255, 81, 90, 239},
      {"blue", 255, 0, 0, 40, 239, 110},
  };
  for (const PixelCase& c : cases) {
    const std::vector<std::uint8_t> src = {c.b0, c.b1, c.b2, c.b0, c.b1, c.b2, c.b0, c.b1, c.b2, c.b0, c.b1, c.b2};
    std::vector<std::uint8_t> dst(6);
    ConvertPackedToI420(src.data(), 2, 2, true, dst.data());
    EXPECT_EQ(dst[0], c.y) << c.name;
    EXPECT_EQ(dst[3], c.y) << c.name;
    EXPECT_EQ(dst[4], c.u) << c.name;
    EXPECT_EQ(dst[5], c.v) << c.name;
  }
}

// First source row red, last source row blue: bottom-up (BGR24) puts blue at the top, top-down (RGB24) red.
TEST(PixelConversion, BottomUpSourcesAreTurnedTheRightWayUp) {
  constexpr int w = 4, h = 4;
  std::vector<std::uint8_t> src(w * h * 3, 128);
  for (int x = 0; x < w; ++x) {
    std::uint8_t* first = &src[x * 3];
    std::uint8_t* last = &src[((h - 1) * w + x) * 3];
    first[0] = 0, first[1] = 0, first[2] = 255;  // red
    last[0] = 255, last[1] = 0, last[2] = 0;     // blue
  }
  std::vector<std::uint8_t> bgr(w * h * 3 / 2), rgb(w * h * 3 / 2);
  ConvertPackedToI420(src.data(), w, h, true, bgr.data());
  ConvertPackedToI420(src.data(), w, h, false, rgb.data());
  const int u = w * h, v = w * h + w * h / 4;
  EXPECT_EQ(bgr[0], 40);                 // top row: blue
  EXPECT_EQ(bgr[(h - 1) * w], 81);       // bottom row: red
  EXPECT_EQ(bgr[u], 239);
  EXPECT_EQ(bgr[v], 110);
  EXPECT_EQ(rgb[0], 81);
  EXPECT_EQ(rgb[(h - 1) * w], 40);
  EXPECT_EQ(rgb[u], 90);
  EXPECT_EQ(rgb[v], 239);
}

TEST(IntakeQueues, BuffersAreRoundedUpWithSpareBytes) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 128}, {64, 128}, {65, 192}, {129, 256}, {614400, 614464}};
  for (const auto& [stored, size] : cases) EXPECT_EQ(IntakeBufferSize(stored), size) << stored;
}

TEST(PixelConversion, FramesMustHoldTheWholePicture) {
  EXPECT_EQ(RequiredFrameBytes(1, 640, 480), 921600u);
  EXPECT_EQ(RequiredFrameBytes(0, 640, 480), 921600u);
  EXPECT_EQ(RequiredFrameBytes(2, 640, 480), 460800u);
  EXPECT_EQ(RequiredFrameBytes(4, 640, 480), 0u);
}
}  // namespace
