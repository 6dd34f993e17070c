#include "platform/dshow/filters/VmrComposer.h"

#include <gtest/gtest.h>

#include <array>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

VideoPicture Solid(LONG w, LONG h, BYTE b, BYTE g, BYTE r) {
  VideoPicture p;
  p.width = w;
  p.height = h;
  for (LONG i = 0; i < w * h; ++i) p.bgrx.insert(p.bgrx.end(), {b, g, r, 0xFF});
  return p;
}

std::array<BYTE, 3> At(const VideoPicture& p, LONG x, LONG y) {
  const BYTE* px = &p.bgrx[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return {px[0], px[1], px[2]};
}

// A banner w x h of one colour, except its top row, which is (1, 2, 3), so orientation shows.
VmrBanner Banner(LONG w, LONG h, BYTE b, BYTE g, BYTE r) {
  VmrBanner banner;
  banner.width = w;
  banner.height = h;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      if (y == 0) banner.bgr.insert(banner.bgr.end(), {1, 2, 3});
      else banner.bgr.insert(banner.bgr.end(), {b, g, r});
    }
  banner.source = RECT{0, 0, w, h};
  return banner;
}

}  // namespace

TEST(VmrComposerTest, VideoRectangleKeepsTheShapeOnlyWhenLetterboxed) {
  struct Case {
    LONG srcW, srcH, dstW, dstH;
    DWORD mode;
    RECT expected;
  };
  const Case cases[] = {
      {1280, 720, 640, 480, VMR9ARMode_LetterBox, {0, 60, 640, 420}},   // bars top and bottom
      {640, 480, 640, 360, VMR9ARMode_LetterBox, {80, 0, 560, 360}},    // bars left and right
      {1920, 1080, 1280, 720, VMR9ARMode_LetterBox, {0, 0, 1280, 720}}, // same shape: no bars
      {1280, 720, 640, 480, VMR9ARMode_None, {0, 0, 640, 480}},         // stretched
      {16384, 1, 16384, 16384, VMR9ARMode_LetterBox, {0, 8191, 16384, 8192}},  // no 32-bit overflow
  };
  for (const Case& c : cases) {
    const RECT got = VideoRectInPicture(c.srcW, c.srcH, c.dstW, c.dstH, c.mode);
    EXPECT_TRUE(SameRect(got, c.expected)) << c.srcW << "x" << c.srcH << " into " << c.dstW << "x" << c.dstH
                                           << ": " << got.left << "," << got.top << "," << got.right << ","
                                           << got.bottom;
  }
}

TEST(VmrComposerTest, BannerAtItsOwnPixelSizeCentredAtTheTop) {
  // The preview's banner rule: a 468 x 60 banner on a 640 x 360 picture lies from x = 0.134375 to 0.865625.
  VideoPicture picture = Solid(640, 360, 10, 20, 30);
  VmrBanner banner = Banner(468, 60, 200, 100, 50);
  banner.dest = {(1.0f - 468.0f / 640.0f) / 2.0f, 0.0f, (1.0f - 468.0f / 640.0f) / 2.0f + 468.0f / 640.0f,
                 60.0f / 360.0f};
  LayBanner(banner, RECT{0, 0, 640, 360}, &picture);
  using C = std::array<BYTE, 3>;
  EXPECT_EQ(At(picture, 86, 0), (C{1, 2, 3})) << "the banner's top row is the picture's top row";
  EXPECT_EQ(At(picture, 86, 1), (C{200, 100, 50}));
  EXPECT_EQ(At(picture, 553, 59), (C{200, 100, 50}));
  EXPECT_EQ(At(picture, 85, 10), (C{10, 20, 30}));
  EXPECT_EQ(At(picture, 554, 10), (C{10, 20, 30}));
  EXPECT_EQ(At(picture, 300, 60), (C{10, 20, 30}));
}

TEST(VmrComposerTest, BannerBlendsSkipsItsKeyColourAndStaysInsideThePicture) {
  VideoPicture picture = Solid(100, 100, 0, 0, 200);
  VmrBanner banner = Banner(4, 4, 100, 100, 0);
  for (int c = 0; c < 3; ++c) banner.bgr[3 * 4 + c] = 9;  // pixel (0,1) becomes the key colour (9, 9, 9)
  banner.colorKeyed = true;
  banner.colorKey = 0x00090909;
  banner.alpha = 0.5f;
  banner.dest = {0.5f, 0.5f, 1.5f, 1.5f};  // half of it hangs outside the picture
  LayBanner(banner, RECT{0, 0, 100, 100}, &picture);
  using C = std::array<BYTE, 3>;
  EXPECT_EQ(At(picture, 99, 99), (C{50, 50, 100})) << "half banner, half video";
  EXPECT_EQ(At(picture, 62, 87), (C{0, 0, 200})) << "the key colour leaves the video as it is";
  EXPECT_EQ(At(picture, 49, 49), (C{0, 0, 200}));
}

TEST(VmrComposerTest, ComposesTheSourceRectangleIntoTheDestinationWithBorder) {
  // A 4 x 2 frame: left half blue, right half red. Only the right half is the source, letterboxed into
  // 8 x 2: a square video in the middle, border colour (0x00BBGGRR) left and right.
  VideoPicture frame = Solid(4, 2, 255, 0, 0);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 2; x < 4; ++x) {
      BYTE* px = &frame.bgrx[(static_cast<std::size_t>(y) * 4 + x) * 4];
      px[0] = 0;
      px[2] = 255;
    }
  VmrPlacement placement;
  placement.source = RECT{2, 0, 4, 2};
  placement.dest = RECT{100, 100, 108, 102};
  placement.aspectMode = VMR9ARMode_LetterBox;
  placement.border = 0x00102030;
  CVmrComposer composer;
  VideoPicture out;
  ASSERT_TRUE(composer.Compose(frame, placement, nullptr, &out));
  EXPECT_EQ(out.width, 8);
  EXPECT_EQ(out.height, 2);
  using C = std::array<BYTE, 3>;
  EXPECT_EQ(At(out, 0, 0), (C{0x10, 0x20, 0x30}));
  EXPECT_EQ(At(out, 7, 1), (C{0x10, 0x20, 0x30}));
  EXPECT_EQ(At(out, 3, 0), (C{0, 0, 255}));
  EXPECT_EQ(At(out, 4, 1), (C{0, 0, 255}));
}

// The renderer shows a frame that needs no scaling as it is, without composing it: so composing such a frame
// must give its very bytes, and every other placement must be told apart.
TEST(VmrComposerTest, AFrameShownWholeAtItsOwnSizeComposesToItsOwnBytes) {
  VideoPicture frame = Solid(6, 4, 0, 0, 0);
  for (std::size_t i = 0; i < frame.bgrx.size(); ++i)
    if (i % 4 != 3) frame.bgrx[i] = static_cast<BYTE>(i * 37 + 11);
  VmrBanner banner = Banner(2, 2, 1, 2, 3);
  banner.dest = {0.0f, 0.0f, 0.5f, 0.5f};
  struct Case {
    const char* name;
    RECT source;
    RECT dest;
    DWORD mode;
    bool withBanner;
    bool asItIs;
  };
  const Case cases[] = {
      {"no source, no destination", {}, {}, VMR9ARMode_None, false, true},
      {"the whole frame into its own size, letterboxed", {0, 0, 6, 4}, {10, 20, 16, 24}, VMR9ARMode_LetterBox, false,
       true},
      {"a source outside the frame stands for the whole", {0, 0, 7, 4}, {}, VMR9ARMode_None, false, true},
      {"with a banner", {}, {}, VMR9ARMode_None, true, false},
      {"a part of the frame", {0, 0, 3, 4}, {}, VMR9ARMode_None, false, false},
      {"a larger destination", {}, {0, 0, 12, 8}, VMR9ARMode_None, false, false},
  };
  for (const Case& c : cases) {
    VmrPlacement placement;
    placement.source = c.source;
    placement.dest = c.dest;
    placement.aspectMode = c.mode;
    const VmrBanner* laid = c.withBanner ? &banner : nullptr;
    EXPECT_EQ(ShowsFrameAsItIs(frame, placement, laid), c.asItIs) << c.name;
    if (!c.asItIs) continue;
    CVmrComposer composer;
    VideoPicture out;
    ASSERT_TRUE(composer.Compose(frame, placement, laid, &out)) << c.name;
    EXPECT_EQ(out.width, frame.width) << c.name;
    EXPECT_EQ(out.height, frame.height) << c.name;
    EXPECT_EQ(out.bgrx, frame.bgrx) << c.name;
  }
}

// A picture recycled from an earlier frame holds that frame's pixels: composing over it must leave none of
// them, whether the video fills the picture, is letterboxed, or is cut out at its own size.
TEST(VmrComposerTest, ComposingOverAnOldPictureLeavesNothingOfIt) {
  VideoPicture frame = Solid(4, 2, 255, 0, 0);
  struct Case {
    const char* name;
    RECT source;
    RECT dest;
    DWORD mode;
  };
  const Case cases[] = {
      {"scaled to fill", {}, {0, 0, 8, 4}, VMR9ARMode_None},
      {"letterboxed", {}, {0, 0, 8, 8}, VMR9ARMode_LetterBox},
      {"a part at its own size", {1, 0, 3, 2}, {0, 0, 2, 2}, VMR9ARMode_None},
  };
  for (const Case& c : cases) {
    VmrPlacement placement;
    placement.source = c.source;
    placement.dest = c.dest;
    placement.aspectMode = c.mode;
    placement.border = 0x00000000;
    CVmrComposer composer;
    VideoPicture fresh;
    ASSERT_TRUE(composer.Compose(frame, placement, nullptr, &fresh)) << c.name;
    VideoPicture reused = Solid(8, 8, 7, 7, 7);
    for (std::size_t i = 3; i < reused.bgrx.size(); i += 4) reused.bgrx[i] = 0x11;
    ASSERT_TRUE(composer.Compose(frame, placement, nullptr, &reused)) << c.name;
    EXPECT_EQ(reused.width, fresh.width) << c.name;
    EXPECT_EQ(reused.height, fresh.height) << c.name;
    EXPECT_EQ(reused.bgrx, fresh.bgrx) << c.name;
  }
}
