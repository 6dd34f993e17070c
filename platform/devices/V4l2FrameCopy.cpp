/*
 * Copies one captured frame into a sample buffer, choosing the line length, row padding and row
 * order from the pixel format. Uncompressed formats go through CopyLines, which checks both
 * buffers before writing a byte; MJPG is copied whole.
 */
#include "platform/devices/V4l2FrameCopy.h"

#include <linux/videodev2.h>

#include <cstring>

#include "platform/dshow/core/VideoFrameLayout.h"

namespace {
// Copies height lines of lineBytes each into rows of rowBytes (padding zeroed), the last line first when
// flipping.
std::size_t CopyLines(const BYTE* frame, std::size_t frameBytes, std::size_t stride, std::size_t lineBytes,
                      int height, std::size_t rowBytes, bool flip, BYTE* out, std::size_t outBytes) {
  const auto rows = static_cast<std::size_t>(height);
  // An unknown (0) or too short stride is taken to mean lines without padding.
  if (stride < lineBytes) stride = lineBytes;
  // The last line needs no padding: 640x480 YUYV with a stride of 1344 needs 1344 * 479 + 1280 =
  // 645056 bytes. The caller has refused heights below 1, so rows - 1 cannot wrap.
  if (frameBytes < stride * (rows - 1) + lineBytes || outBytes < rowBytes * rows) return 0;
  for (std::size_t r = 0; r < rows; ++r) {
    BYTE* row = out + rowBytes * (flip ? rows - 1 - r : r);
    std::memcpy(row, frame + stride * r, lineBytes);
    std::memset(row + lineBytes, 0, rowBytes - lineBytes);
  }
  return rowBytes * rows;
}
}  // namespace

std::size_t CopyV4l2Frame(const V4l2FormatEntry& format, int bytesPerLine, const BYTE* frame, std::size_t frameBytes,
                          BYTE* out, std::size_t outBytes) {
  if (frame == nullptr || out == nullptr || format.width <= 0 || format.height <= 0) return 0;
  const auto stride = static_cast<std::size_t>(bytesPerLine > 0 ? bytesPerLine : 0);
  const auto width = static_cast<std::size_t>(format.width);
  switch (format.pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
      return CopyLines(frame, frameBytes, stride, width * 2, format.height,
                       static_cast<std::size_t>(DibRowBytes(format.width, 16)), false, out, outBytes);
    case V4L2_PIX_FMT_BGR24:
      return CopyLines(frame, frameBytes, stride, width * 3, format.height,
                       static_cast<std::size_t>(DibRowBytes(format.width, 24)), true, out, outBytes);
    case V4L2_PIX_FMT_MJPEG:
      // The length varies by frame, so the result is the frame's own byte count.
      if (frameBytes == 0 || frameBytes > outBytes) return 0;
      std::memcpy(out, frame, frameBytes);
      return frameBytes;
    default:
      return 0;
  }
}
