// The host's packed 24-bit pictures to the encoder's planar 4:2:0, row by row through libyuv's vectorised
// rows: each row to 32-bit (one shuffle), then luma, and on the chroma rows the full-resolution chroma too,
// of which every other sample is kept. That keeps the encoder's input as it has always been (chroma sampled
// at the left pixel of each pair on the chroma rows, not averaged), at a fraction of the scalar cost.
#include "broadcast/PixelConversion.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <vector>

#include "include/BroadcastParameters.h"

namespace {
// Every other sample, starting with the first: the chroma of the left pixel of each pair.
void KeepEvenSamples(const std::uint8_t* full, int width, std::uint8_t* half) {
  for (int x = 0; x < width / 2; ++x) half[x] = full[2 * x];
}
}  // namespace

void ConvertPackedToI420(const std::uint8_t* src, int width, int height, bool bottomUp, std::uint8_t* dst) {
  const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  std::uint8_t* u = dst + area;
  std::uint8_t* v = dst + area + area / 4;
  // One row as 32-bit pixels, and the full-resolution chroma of a chroma row.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width) * 6);
  std::uint8_t* argb = scratch.data();
  std::uint8_t* fullU = argb + static_cast<std::size_t>(width) * 4;
  std::uint8_t* fullV = fullU + width;
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = src + stride * static_cast<std::size_t>(bottomUp ? height - 1 - r : r);
    std::uint8_t* y = dst + static_cast<std::size_t>(width) * static_cast<std::size_t>(r);
    // libyuv's "RGB24" is blue, green, red in memory: the byte order both host layouts are read in.
    libyuv::RGB24ToARGB(row, 0, argb, 0, width, 1);
    // Bottom-up sources take chroma on the rows where H - r is even (the same rows when H is even).
    const bool chromaRow = bottomUp ? (height - r) % 2 == 0 : r % 2 == 0;
    if (!chromaRow) {
      libyuv::ARGBToI400(argb, 0, y, 0, width, 1);
      continue;
    }
    libyuv::ARGBToI444(argb, 0, y, 0, fullU, 0, fullV, 0, width, 1);
    KeepEvenSamples(fullU, width, u);
    KeepEvenSamples(fullV, width, v);
    u += width / 2;
    v += width / 2;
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
