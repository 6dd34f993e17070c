// Captured frames into samples: a frame shorter than its size needs, or a sample too small for it, is
// refused instead of being read or written past its end.
#include "platform/devices/V4l2FrameCopy.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <vector>

namespace {

TEST(V4l2FrameCopyTest, FramesThatDoNotFitAreRefusedWhole) {
  struct Case {
    const char* what;
    V4l2FormatEntry format;
    int bytesPerLine;
    size_t frameBytes;
    size_t outBytes;
    size_t written;
  };
  // 6x4 YUYV: 12-byte lines; 5x3 BGR24: 15-byte lines in 16-byte rows.
  const Case cases[] = {
      {"YUYV whole", {V4L2_PIX_FMT_YUYV, 6, 4, 0}, 0, 48, 48, 48},
      {"YUYV one byte short", {V4L2_PIX_FMT_YUYV, 6, 4, 0}, 0, 47, 48, 0},
      {"YUYV padded lines, last line unpadded", {V4L2_PIX_FMT_YUYV, 6, 4, 0}, 20, 3 * 20 + 12, 48, 48},
      {"YUYV padded lines, last line short", {V4L2_PIX_FMT_YUYV, 6, 4, 0}, 20, 3 * 20 + 11, 48, 0},
      {"BGR24 whole", {V4L2_PIX_FMT_BGR24, 5, 3, 0}, 15, 45, 48, 48},
      {"BGR24 into a sample without room for row padding", {V4L2_PIX_FMT_BGR24, 5, 3, 0}, 15, 45, 45, 0},
      {"a line length below the width is no stride", {V4L2_PIX_FMT_BGR24, 5, 3, 0}, 4, 45, 48, 48},
      {"MJPG", {V4L2_PIX_FMT_MJPEG, 6, 4, 0}, 0, 30, 72, 30},
      {"MJPG larger than the sample", {V4L2_PIX_FMT_MJPEG, 6, 4, 0}, 0, 73, 72, 0},
      {"MJPG empty", {V4L2_PIX_FMT_MJPEG, 6, 4, 0}, 0, 0, 72, 0},
      {"not announced", {V4L2_PIX_FMT_H264, 6, 4, 0}, 0, 30, 72, 0},
  };
  for (const Case& c : cases) {
    // Exactly sized, so that the address sanitizer sees any byte read or written beyond them.
    std::vector<BYTE> frame(c.frameBytes, 0x11);
    std::vector<BYTE> out(c.outBytes, 0x22);
    EXPECT_EQ(CopyV4l2Frame(c.format, c.bytesPerLine, frame.data(), frame.size(), out.data(), out.size()), c.written)
        << c.what;
  }
}

TEST(V4l2FrameCopyTest, Bgr24LinesBecomeBottomUpRowsWithZeroPadding) {
  const V4l2FormatEntry format{V4L2_PIX_FMT_BGR24, 1, 2, 0};
  const std::vector<BYTE> frame = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};  // lines of 3 bytes, padded to 4 by the driver
  std::vector<BYTE> out(8, 0x77);
  ASSERT_EQ(CopyV4l2Frame(format, 4, frame.data(), frame.size(), out.data(), out.size()), 8u);
  EXPECT_EQ(out, (std::vector<BYTE>{4, 5, 6, 0, 1, 2, 3, 0}));
}

}  // namespace
