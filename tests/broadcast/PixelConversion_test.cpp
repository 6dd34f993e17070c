#include "broadcast/PixelConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "broadcast/IntakeQueues.h"

namespace {
// The encoder's input as the scalar conversion has always made it: BT.601 limited range, shifts toward minus
// infinity, chroma from the left pixel of each pair on the chroma rows. The library's conversion must give
// these pictures within one step of rounding.
std::vector<std::uint8_t> ReferenceI420(const std::vector<std::uint8_t>& src, int width, int height, bool bottomUp) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(width) * height * 3 / 2);
  const std::size_t area = static_cast<std::size_t>(width) * height;
  std::size_t y = 0, u = area, v = area + area / 4;
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = &src[static_cast<std::size_t>(bottomUp ? height - 1 - r : r) * width * 3];
    const bool chromaRow = bottomUp ? (height - r) % 2 == 0 : r % 2 == 0;
    for (int x = 0; x < width; ++x) {
      const int b = row[3 * x], g = row[3 * x + 1], red = row[3 * x + 2];
      dst[y++] = static_cast<std::uint8_t>(((66 * red + 129 * g + 25 * b) >> 8) + 16);
      if (chromaRow && x % 2 == 0) {
        dst[u++] = static_cast<std::uint8_t>(((112 * b - 74 * g - 38 * red) >> 8) + 128);
        dst[v++] = static_cast<std::uint8_t>(((112 * red - 94 * g - 18 * b) >> 8) + 128);
      }
    }
  }
  return dst;
}

// Smooth ramps, hard edges and noise in every channel, so that a swapped channel, a shifted row or column, an
// averaged chroma sample or a vector tail gone wrong all show.
std::vector<std::uint8_t> VariedPicture(int width, int height) {
  std::vector<std::uint8_t> src(static_cast<std::size_t>(width) * height * 3);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &src[(static_cast<std::size_t>(y) * width + x) * 3];
      seed = seed * 1103515245u + 12345u;
      p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(((x / 3 + y / 5) % 2) ? 250 : 5);
      p[2] = static_cast<std::uint8_t>(seed >> 16);
    }
  return src;
}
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
    // Within one step: the vectorised rows round to nearest where the scalar formula truncated.
    EXPECT_NEAR(dst[0], c.y, 1) << c.name;
    EXPECT_NEAR(dst[3], c.y, 1) << c.name;
    EXPECT_NEAR(dst[4], c.u, 1) << c.name;
    EXPECT_NEAR(dst[5], c.v, 1) << c.name;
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
  EXPECT_NEAR(bgr[0], 40, 1);            // top row: blue
  EXPECT_NEAR(bgr[(h - 1) * w], 81, 1);  // bottom row: red
  EXPECT_NEAR(bgr[u], 239, 1);
  EXPECT_NEAR(bgr[v], 110, 1);
  EXPECT_NEAR(rgb[0], 81, 1);
  EXPECT_NEAR(rgb[(h - 1) * w], 40, 1);
  EXPECT_NEAR(rgb[u], 90, 1);
  EXPECT_NEAR(rgb[v], 239, 1);
}

// Sizes that are no multiple of any vector width (and one wider than a whole vector pass), both orientations:
// every sample within one step of the scalar conversion. The output buffer is sized exactly, so a write past
// the chroma planes shows under the address sanitizer.
TEST(PixelConversion, PicturesMatchTheScalarConversionWithinRounding) {
  const std::pair<int, int> sizes[] = {{2, 2}, {6, 4}, {34, 18}, {130, 10}, {1282, 6}, {1280, 720}};
  for (const auto& [width, height] : sizes)
    for (const bool bottomUp : {true, false}) {
      const std::string name = std::to_string(width) + "x" + std::to_string(height) + (bottomUp ? " bottom-up" : "");
      const std::vector<std::uint8_t> src = VariedPicture(width, height);
      const std::vector<std::uint8_t> expected = ReferenceI420(src, width, height, bottomUp);
      std::vector<std::uint8_t> dst(expected.size());
      ConvertPackedToI420(src.data(), width, height, bottomUp, dst.data());
      int worst = 0;
      std::size_t worstAt = 0;
      for (std::size_t i = 0; i < dst.size(); ++i) {
        const int diff = std::abs(int(dst[i]) - int(expected[i]));
        if (diff > worst) worst = diff, worstAt = i;
      }
      EXPECT_LE(worst, 1) << name << ": sample " << worstAt << " of " << dst.size();
    }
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
