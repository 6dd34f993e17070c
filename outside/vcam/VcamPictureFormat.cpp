/*
 * Computes the row and picture sizes of the four packed layouts and paints a picture black, with
 * FrameBytes and VcamFillBlack both building on Stride.
 */
#include "outside/vcam/VcamPictureFormat.h"

#include <cstring>

namespace {
constexpr unsigned char kStudioBlack = 16;
constexpr unsigned char kNeutralChroma = 128;
}  // namespace

std::size_t VcamPictureLayout::Stride() const {
  const auto w = static_cast<std::size_t>(width);
  switch (format) {
    case VcamPixelFormat::BGR: return w * 3;
    case VcamPixelFormat::YUY2: return w * 2;
    case VcamPixelFormat::NV12:
    case VcamPixelFormat::I420: return w;
  }
  return 0;
}

std::size_t VcamPictureLayout::FrameBytes() const {
  const std::size_t luma = Stride() * static_cast<std::size_t>(height);
  // Chroma at half the width and height adds half the luma again: 1280 x 720 gives 921600 + 460800
  // = 1382400 bytes.
  if (format == VcamPixelFormat::NV12 || format == VcamPixelFormat::I420) return luma + luma / 2;
  return luma;
}

bool VcamFormatFits(VcamPixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  switch (format) {
    case VcamPixelFormat::BGR: return true;
    // Two neighbouring pixels share one chroma pair, so an odd width would split a pair.
    case VcamPixelFormat::YUY2: return width % 2 == 0;
    case VcamPixelFormat::NV12:
    case VcamPixelFormat::I420: return width % 2 == 0 && height % 2 == 0;
  }
  return false;
}

// dst must hold FrameBytes() bytes; nothing here checks it.
void VcamFillBlack(const VcamPictureLayout& layout, unsigned char* dst) {
  const std::size_t luma = layout.Stride() * static_cast<std::size_t>(layout.height);
  switch (layout.format) {
    case VcamPixelFormat::BGR: std::memset(dst, 0, luma); return;
    case VcamPixelFormat::YUY2:
      // Bytes run Y, U, Y, V, so even offsets are luma and odd ones chroma.
      for (std::size_t i = 0; i < luma; i += 2) {
        dst[i] = kStudioBlack;
        dst[i + 1] = kNeutralChroma;
      }
      return;
    case VcamPixelFormat::NV12:
    case VcamPixelFormat::I420:
      std::memset(dst, kStudioBlack, luma);
      // Both chroma components are 128, so interleaved NV12 and planar I420 take the same fill.
      std::memset(dst + luma, kNeutralChroma, luma / 2);
      return;
  }
}
