#include "broadcast/PixelConversion.h"

#include "include/BroadcastParameters.h"

namespace {
inline std::uint8_t LumaOf(int b0, int b1, int b2) {
  return static_cast<std::uint8_t>(((66 * b2 + 129 * b1 + 25 * b0) >> 8) + 16);
}
// Arithmetic shifts (toward minus infinity) and the low 8 bits kept, as the encoder's input always had.
inline std::uint8_t BlueDiffOf(int b0, int b1, int b2) {
  return static_cast<std::uint8_t>(((112 * b0 - 74 * b1 - 38 * b2) >> 8) + 128);
}
inline std::uint8_t RedDiffOf(int b0, int b1, int b2) {
  return static_cast<std::uint8_t>(((112 * b2 - 94 * b1 - 18 * b0) >> 8) + 128);
}
}  // namespace

void ConvertPackedToI420(const std::uint8_t* src, int width, int height, bool bottomUp, std::uint8_t* dst) {
  const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uint8_t* y = dst;
  std::uint8_t* u = dst + area;
  std::uint8_t* v = dst + area + area / 4;
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = src + stride * static_cast<std::size_t>(bottomUp ? height - 1 - r : r);
    // Bottom-up sources take chroma on the rows where H - r is even (the same rows when H is even).
    const bool chromaRow = bottomUp ? (height - r) % 2 == 0 : r % 2 == 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + 3 * x;
      *y++ = LumaOf(p[0], p[1], p[2]);
      if (chromaRow && x % 2 == 0) {
        *u++ = BlueDiffOf(p[0], p[1], p[2]);
        *v++ = RedDiffOf(p[0], p[1], p[2]);
      }
    }
  }
}

std::size_t RequiredFrameBytes(int pixelFormat, int width, int height) {
  const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  switch (pixelFormat) {
    case PIXEL_RGB24:
    case PIXEL_BGR24:
      return area * 3;
    case PIXEL_YUV420:
    case PIXEL_YUV420 + 1:  // the value the queue has always taken as planar too
      return area * 3 / 2;
    default:
      return 0;
  }
}
