/*
 * Checks how a picture is scaled into a frame of another shape with its aspect kept and black bars
 * around it. One table of sizes and expected regions drives two tests: one looks at every pixel
 * LetterboxResize draws, the other compares ComputeLetterboxRegion with the same numbers, so
 * drawing and arithmetic are held to one answer. The remaining tests cover products beyond 32
 * bits, orientation, unknown method codes and input that holds no picture. Pictures are packed
 * 3-byte pixels in blue, green, red order, without row padding.
 */
#include "ornvis/engine/LetterboxResize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Colour {
  BYTE b, g, r;
};

// The three channels differ, so a swapped order shows, and the smallest, 10, stays clear of black
// even with the tolerance of 2 in IsNear.
constexpr Colour kColour{10, 200, 90};

std::vector<BYTE> SolidPicture(int w, int h, Colour c) {
  std::vector<BYTE> pixels(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = c.b;
    pixels[i + 1] = c.g;
    pixels[i + 2] = c.r;
  }
  return pixels;
}

// Points into the frame's own storage and checks no bounds: x must be below width and y below the
// row count.
const BYTE* PixelAt(const std::vector<BYTE>& frame, int width, int x, int y) {
  return &frame[(std::size_t(y) * width + x) * 3];
}

bool IsBlack(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// Interpolation may round a flat colour by a step; bars must be exactly black.
bool IsNear(const BYTE* p, Colour c) {
  return std::abs(p[0] - c.b) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.r) <= 2;
}

struct GeometryCase {
  const char* name;
  int w, h, W, H;
  LetterboxRegion expected;  // height or width 0: the destination stays all black
};

// Worked example: 100 x 1 into 320 x 180 takes the full width, its height is 320 * 1 / 100 = 3.2,
// cut to 3, and y is (180 - 3) / 2 = 88.5, cut to 88. At 1000 x 1 the height is 0.32, cut to 0,
// which leaves y at 90.
const GeometryCase kGeometryCases[] = {
    {"4:3 into 16:9 gives side bars", 640, 480, 320, 180, {40, 0, 240, 180}},
    {"16:9 into 4:3 gives bars above and below", 1280, 720, 320, 240, {0, 30, 320, 180}},
    {"same aspect fills the frame", 1280, 720, 640, 360, {0, 0, 640, 360}},
    {"upscale of the same aspect fills", 320, 240, 1024, 768, {0, 0, 1024, 768}},
    {"portrait into landscape", 480, 640, 640, 480, {140, 0, 360, 480}},
    {"heights round down and centre", 100, 1, 320, 180, {0, 88, 320, 3}},
    {"a line too thin to show", 1000, 1, 320, 180, {0, 90, 320, 0}},
    {"a column too thin to show", 1, 1000, 320, 180, {160, 0, 0, 180}},
};

TEST(LetterboxResizeTest, PictureFillsExactlyItsRegionWithBlackBarsForEveryMethod) {
  for (const GeometryCase& c : kGeometryCases) {
    for (int code = 0; code <= 4; ++code) {
      SCOPED_TRACE(std::string(c.name) + ", code " + std::to_string(code));
      const std::vector<BYTE> source = SolidPicture(c.w, c.h, kColour);
      std::vector<BYTE> target(std::size_t(c.W) * c.H * 3, 0);
      LetterboxResize(source.data(), target.data(), c.w, c.h, c.W, c.H, code);

      int wrong = 0;
      for (int y = 0; y < c.H; ++y) {
        for (int x = 0; x < c.W; ++x) {
          // The far edges are exclusive. A region with width or height 0 therefore contains no
          // pixel, and the whole target must be black.
          const bool inside = DWORD(x) >= c.expected.x && DWORD(x) < c.expected.x + c.expected.width &&
                              DWORD(y) >= c.expected.y && DWORD(y) < c.expected.y + c.expected.height;
          const BYTE* p = PixelAt(target, c.W, x, y);
          if (inside ? !IsNear(p, kColour) : !IsBlack(p)) {
            // Only the first three bad pixels are reported one by one; the check after the loops
            // gives the total.
            if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " not the picture" : " not black");
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(LetterboxResizeTest, RegionMatchesWhatIsDrawn) {
  for (const GeometryCase& c : kGeometryCases) {
    SCOPED_TRACE(c.name);
    const LetterboxRegion r = ComputeLetterboxRegion(c.w, c.h, c.W, c.H);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(LetterboxResizeTest, HugeSourcesGiveTheTrueRegionNotAWrappedOne) {
  // 23860930 * 180 passes 2^32: wrapped 32-bit products would call this line "taller than the frame"
  // and draw a 104 x 180 block; it is a line far too thin to show.
  const LetterboxRegion line = ComputeLetterboxRegion(23860930, 1, 320, 180);
  EXPECT_EQ(line.width, 320u);
  EXPECT_EQ(line.height, 0u);
  // 320 * 13421773 wraps to 64: a one-pixel column would become a 320 x 64 band.
  const LetterboxRegion column = ComputeLetterboxRegion(1, 13421773, 320, 180);
  EXPECT_EQ(column.height, 180u);
  EXPECT_EQ(column.width, 0u);
  // A big but sane picture still lands inside the frame.
  const LetterboxRegion wide = ComputeLetterboxRegion(3000000, 2000000, 2048, 1536);
  // 3000000 * 1536 passes 2^32 as well. The height is 2048 * 2 / 3 = 1365.3, cut to 1365, and half
  // of the remaining 171 rows is cut to 85.
  EXPECT_EQ(wide.x, 0u);
  EXPECT_EQ(wide.width, 2048u);
  EXPECT_EQ(wide.height, 1365u);
  EXPECT_EQ(wide.y, 85u);
}

TEST(LetterboxResizeTest, PictureKeepsItsOrientation) {
  // Left half blue, right half red; first buffer rows of the left half green instead.
  const int w = 640, h = 480, W = 320, H = 180;
  std::vector<BYTE> source(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      BYTE* p = &source[(std::size_t(y) * w + x) * 3];
      // The column is tested first, so the right half is red at every height and only the left
      // half changes colour halfway down.
      const Colour c = x >= w / 2 ? Colour{0, 0, 255} : y < h / 2 ? Colour{0, 255, 0} : Colour{255, 0, 0};
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  std::vector<BYTE> target(std::size_t(W) * H * 3, 0);
  LetterboxResize(source.data(), target.data(), w, h, W, H, 1);
  // The picture lies at x 40 to 279, with its middle at x 160 and y 90. The four points sit well
  // inside the quarters, away from the colour edges that interpolation blends, so a flip or mirror
  // puts a wrong colour under at least one of them.
  EXPECT_TRUE(IsNear(PixelAt(target, W, 60, 20), Colour{0, 255, 0}));
  EXPECT_TRUE(IsNear(PixelAt(target, W, 60, 160), Colour{255, 0, 0}));
  EXPECT_TRUE(IsNear(PixelAt(target, W, 260, 20), Colour{0, 0, 255}));
  EXPECT_TRUE(IsNear(PixelAt(target, W, 260, 160), Colour{0, 0, 255}));
}

TEST(LetterboxResizeTest, UnknownCodesResizeLikeTheDefaultAndNeverThrow) {
  // A picture with detail, so different methods give different bytes.
  const int w = 64, h = 48, W = 320, H = 180;
  std::vector<BYTE> source(std::size_t(w) * h * 3);
  // The shifted term keeps the bytes from repeating every 256, as i * 37 alone would.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = BYTE((i * 37) ^ (i >> 5));
  std::vector<BYTE> expected(std::size_t(W) * H * 3, 0);
  // Code 0 gives the reference that each unknown code below must match byte for byte.
  LetterboxResize(source.data(), expected.data(), w, h, W, H, 0);

  for (int code : {-1, 5, 6, 7, 8, 100, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    std::vector<BYTE> target(expected.size(), 0);
    EXPECT_NO_THROW(LetterboxResize(source.data(), target.data(), w, h, W, H, code));
    EXPECT_EQ(target, expected);
  }
}

TEST(LetterboxResizeTest, InputsWithoutAPictureLeaveTheDestinationAlone) {
  const std::vector<BYTE> source = SolidPicture(8, 8, kColour);
  struct Case {
    const char* name;
    const BYTE* src;
    int w, h, W, H;
  };
  const Case cases[] = {
      {"no source", nullptr, 8, 8, 4, 4},   {"zero width", source.data(), 0, 8, 4, 4},
      {"negative height", source.data(), 8, -8, 4, 4}, {"zero target width", source.data(), 8, 8, 0, 4},
      {"negative target height", source.data(), 8, 8, 4, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xAB is neither black nor a channel of kColour, so clearing the buffer would show as clearly
    // as drawing into it.
    std::vector<BYTE> target(4 * 4 * 3, 0xAB);
    EXPECT_NO_THROW(LetterboxResize(c.src, target.data(), c.w, c.h, c.W, c.H, 0));
    EXPECT_EQ(target, std::vector<BYTE>(4 * 4 * 3, 0xAB));
  }
  // With no destination there are no bytes to compare; the call only has to return without
  // throwing.
  EXPECT_NO_THROW(LetterboxResize(source.data(), nullptr, 8, 8, 4, 4, 0));
}

}  // namespace
