// The letterbox resizer of the camera (3 bytes per pixel) and desktop (4 bytes per pixel) sources: where the
// picture lands, black bars, plain copies, short buffers and inputs that must never be read or drawn.
#include "filters/common/Resizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A source whose upper half (first rows) is one colour and lower half another, so both placement and
// row order show in the output.
std::vector<BYTE> TwoBands(int w, int h, int channels) {
  std::vector<BYTE> frame(std::size_t(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      BYTE* p = &frame[(std::size_t(y) * w + x) * channels];
      for (int c = 0; c < channels; ++c) p[c] = BYTE((y < h / 2 ? 10 : 200) + c);
    }
  }
  return frame;
}

// The channel bytes of the output pixel (x, y).
std::vector<BYTE> Pixel(const std::vector<BYTE>& buffer, int W, int x, int y, int channels) {
  const BYTE* p = &buffer[(std::size_t(y) * W + x) * channels];
  return {p, p + channels};
}

std::vector<BYTE> Colour(int base, int channels) {
  std::vector<BYTE> colour;
  for (int c = 0; c < channels; ++c) colour.push_back(BYTE(base + c));
  return colour;
}

struct LetterboxCase {
  int w, h, W, H;
  int x, y, width, height;  // where the picture must land
};

class ResizerChannels : public ::testing::TestWithParam<int> {};

TEST_P(ResizerChannels, PicturesLandInTheirRegionWithBlackBarsAndKeepTheirRowOrder) {
  const int channels = GetParam();
  const LetterboxCase cases[] = {
      {800, 600, 1024, 768, 0, 0, 1024, 768},   // same aspect: no bars
      {1000, 500, 800, 600, 0, 100, 800, 400},  // wider: 100 rows of bars above and below
      {600, 800, 800, 600, 175, 0, 450, 600},   // taller: bars left and right
      {1280, 720, 640, 480, 0, 60, 640, 360},   // the camera's 16:9 into 4:3
  };
  for (const LetterboxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.W << "x" << c.H);
    CResizer resizer(channels);
    const std::vector<BYTE> frame = TwoBands(c.w, c.h, channels);
    std::vector<BYTE> out(std::size_t(c.W) * c.H * channels, 0x5A);
    ASSERT_TRUE(resizer.ResizeFrame(frame.data(), frame.size(), c.w, c.h, out.data(), out.size(), c.W, c.H, 0));
    const std::vector<BYTE> black(channels, 0);
    for (int y = 0; y < c.H; ++y) {
      for (int x = 0; x < c.W; ++x) {
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        if (inside) {
          const bool upper = y < c.y + c.height / 2;
          ASSERT_EQ(Pixel(out, c.W, x, y, channels), Colour(upper ? 10 : 200, channels)) << x << "," << y;
        } else {
          ASSERT_EQ(Pixel(out, c.W, x, y, channels), black) << x << "," << y;
        }
      }
    }
  }
}

TEST_P(ResizerChannels, EqualSizesAreAPlainCopy) {
  const int channels = GetParam();
  std::vector<BYTE> frame(std::size_t(33) * 17 * channels);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 7 + 3);
  // The buffer of a bitmap whose rows are rounded up to 4 bytes is longer than the picture: the rest is black.
  std::vector<BYTE> out(frame.size() + 17, 0x5A);
  CResizer resizer(channels);
  // An interpolation code would smear the bytes; a copy keeps them exactly, whatever the code.
  ASSERT_TRUE(resizer.ResizeFrame(frame.data(), frame.size(), 33, 17, out.data(), out.size(), 33, 17, 4));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + long(frame.size()), out.end(), [](BYTE b) { return b == 0; }));
}

TEST_P(ResizerChannels, AShortBufferGetsTheFirstBytesOfTheWholePicture) {
  const int channels = GetParam();
  const std::vector<BYTE> frame = TwoBands(1000, 500, channels);
  CResizer resizer(channels);
  std::vector<BYTE> whole(std::size_t(800) * 600 * channels);
  ASSERT_TRUE(resizer.ResizeFrame(frame.data(), frame.size(), 1000, 500, whole.data(), whole.size(), 800, 600, 1));
  // Short of the picture by a row and a half: the bars' and picture's bytes up to there, nothing beyond.
  std::vector<BYTE> shortBuffer(whole.size() - std::size_t(1200) * channels + 1, 0x5A);
  std::vector<BYTE> guarded(shortBuffer.size() + 64, 0xEE);
  ASSERT_TRUE(resizer.ResizeFrame(frame.data(), frame.size(), 1000, 500, guarded.data(), shortBuffer.size(), 800,
                                  600, 1));
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + long(shortBuffer.size()), guarded.begin()));
  EXPECT_TRUE(std::all_of(guarded.begin() + long(shortBuffer.size()), guarded.end(), [](BYTE b) { return b == 0xEE; }));
}

TEST_P(ResizerChannels, InputsThatCannotBeDrawnGiveBlackAndAreNotRead) {
  const int channels = GetParam();
  struct Refused {
    const char* why;
    int w, h, W, H;
    std::size_t frameSize;
  };
  const std::size_t full = std::size_t(64) * 48 * channels;
  const Refused cases[] = {
      {"frame shorter than its size says", 64, 48, 32, 24, full - 1},
      {"zero source width", 0, 48, 32, 24, full},
      {"negative source height", 64, -48, 32, 24, full},
      {"zero output width", 64, 48, 0, 24, full},
      {"negative output height", 64, 48, 32, -24, full},
      {"a line too thin to show", 3072, 1, 32, 24, std::size_t(3072) * channels},
  };
  std::vector<BYTE> frame(std::size_t(3072) * 48 * channels, 0x77);
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<BYTE> out(std::size_t(32) * 24 * channels, 0x5A);
    CResizer resizer(channels);
    EXPECT_FALSE(resizer.ResizeFrame(frame.data(), c.frameSize, c.w, c.h, out.data(), out.size(), c.W, c.H, 1));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0; }));
  }
}

TEST_P(ResizerChannels, EveryInterpolationCodeGivesThePictureAndUnknownCodesFallBack) {
  const int channels = GetParam();
  for (const int code : {0, 1, 2, 3, 4, 5, -1, 1000}) {
    SCOPED_TRACE(code);
    std::vector<BYTE> frame(std::size_t(160) * 90 * channels, 0x80);
    std::vector<BYTE> out(std::size_t(320) * 240 * channels, 0x5A);
    CResizer resizer(channels);
    ASSERT_TRUE(resizer.ResizeFrame(frame.data(), frame.size(), 160, 90, out.data(), out.size(), 320, 240, code));
    // Rows 30..209 hold the uniform picture, the rest is black.
    EXPECT_EQ(Pixel(out, 320, 160, 120, channels), std::vector<BYTE>(channels, 0x80));
    EXPECT_EQ(Pixel(out, 320, 160, 10, channels), std::vector<BYTE>(channels, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(RGB24AndBGRX, ResizerChannels, ::testing::Values(3, 4));

}  // namespace
