// The inset preview's scaling: frames of either depth, either orientation and padded rows come out as
// top-down R, G, B rows of the target size, and frames that would be read past their end are refused.
// Every buffer is sized exactly, so the address sanitizer catches a read one byte too far.
#include "ornvis/engine/PiPPreviewFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// A frame whose pixel (x, y) (y from the top of the picture) holds B = 10x + 1, G = 10y + 2, R = 200.
std::vector<BYTE> MakeFrame(int width, int height, int bytesPerPixel, int stride, bool bottomUp) {
  std::vector<BYTE> data(static_cast<size_t>(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    const int memRow = bottomUp ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      BYTE* p = data.data() + static_cast<size_t>(memRow) * stride + static_cast<size_t>(x) * bytesPerPixel;
      p[0] = static_cast<BYTE>(10 * x + 1);
      p[1] = static_cast<BYTE>(10 * y + 2);
      p[2] = 200;
    }
  }
  return data;
}

PiPPreviewFrame Describe(const std::vector<BYTE>& data, int width, int height, int bpp, int stride, bool bottomUp) {
  PiPPreviewFrame f;
  f.data = data.data();
  f.length = data.size();
  f.width = width;
  f.height = height;
  f.bytesPerPixel = bpp;
  f.stride = stride;
  f.bottomUp = bottomUp;
  return f;
}
}  // namespace

TEST(PiPPreviewFrameTest, EveryLayoutComesOutTopDownRgbWithNearestPixels) {
  struct Case {
    const char* label;
    int width, height, bpp, stride;
    bool bottomUp;
    int targetWidth, targetHeight;
  };
  const Case cases[] = {
      {"same size, 24-bit bottom-up", 4, 3, 3, 12, true, 4, 3},
      {"padded rows (width 2 -> stride 8)", 2, 3, 3, 8, true, 2, 3},
      {"32-bit clip frame", 4, 3, 4, 16, true, 4, 3},
      {"top-down", 4, 3, 3, 12, false, 4, 3},
      {"enlarged", 2, 2, 3, 8, true, 4, 6},
      {"reduced", 8, 6, 4, 32, true, 4, 3},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> data = MakeFrame(c.width, c.height, c.bpp, c.stride, c.bottomUp);
    std::vector<BYTE> out;
    ASSERT_TRUE(ScalePiPPreviewFrame(Describe(data, c.width, c.height, c.bpp, c.stride, c.bottomUp), c.targetWidth,
                                     c.targetHeight, &out))
        << c.label;
    ASSERT_EQ(out.size(), static_cast<size_t>(c.targetWidth) * c.targetHeight * 3) << c.label;
    for (int y = 0; y < c.targetHeight; ++y) {
      for (int x = 0; x < c.targetWidth; ++x) {
        const int sx = x * c.width / c.targetWidth, sy = y * c.height / c.targetHeight;
        const BYTE* p = out.data() + (static_cast<size_t>(y) * c.targetWidth + x) * 3;
        EXPECT_EQ(p[0], 200) << c.label << " R at " << x << "," << y;
        EXPECT_EQ(p[1], 10 * sy + 2) << c.label << " G at " << x << "," << y;
        EXPECT_EQ(p[2], 10 * sx + 1) << c.label << " B at " << x << "," << y;
      }
    }
  }
}

TEST(PiPPreviewFrameTest, FramesThatCannotBeReadSafelyAreRefused) {
  // 640x480 announced, but the webcam delivered a 320x240 buffer: the case that read past the buffer.
  const std::vector<BYTE> small(320 * 240 * 3, 0);
  const std::vector<BYTE> padded = MakeFrame(2, 3, 3, 8, true);
  struct Case {
    const char* label;
    PiPPreviewFrame frame;
    int targetWidth, targetHeight;
  };
  PiPPreviewFrame noData = Describe(padded, 2, 3, 3, 8, true);
  noData.data = nullptr;
  PiPPreviewFrame oneByteShort = Describe(padded, 2, 3, 3, 8, true);
  oneByteShort.length -= 1;
  const Case cases[] = {
      {"larger size than the buffer", Describe(small, 640, 480, 3, 1920, true), 100, 100},
      {"one byte short", oneByteShort, 2, 3},
      {"no data", noData, 2, 3},
      {"stride shorter than a row", Describe(padded, 3, 3, 3, 8, true), 2, 3},
      {"zero width", Describe(padded, 0, 3, 3, 8, true), 2, 3},
      {"negative height", Describe(padded, 2, -3, 3, 8, true), 2, 3},
      {"unknown depth", Describe(padded, 2, 3, 2, 8, true), 2, 3},
      {"empty target", Describe(padded, 2, 3, 3, 8, true), 0, 3},
      {"negative target", Describe(padded, 2, 3, 3, 8, true), 2, -1},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out{1, 2, 3};
    EXPECT_FALSE(ScalePiPPreviewFrame(c.frame, c.targetWidth, c.targetHeight, &out)) << c.label;
    EXPECT_EQ(out, (std::vector<BYTE>{1, 2, 3})) << c.label << ": nothing written";
  }
}
