/*
 * Computes pictures and PCM purely from the arguments, so a test can make the same media again at
 * any time. A picture's number goes in as black and white blocks along the top edge, and the
 * reader gets it back by sampling the luma of each block. The planar format is converted from a
 * packed top-down picture, so both layouts carry the same counter.
 */
#include "SyntheticMedia.h"

#include <cmath>
#include <numbers>

namespace {
void SetPixel(std::vector<std::uint8_t>& picture, int width, int height, int x, int topY, bool bottomUp,
              std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  const int row = bottomUp ? height - 1 - topY : topY;
  std::uint8_t* p = picture.data() + (static_cast<std::size_t>(row) * width + x) * 3;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}
}  // namespace

std::vector<std::uint8_t> MakePicture(int width, int height, int number, bool bottomUp) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A diagonal colour ramp that slides by 4 pixels per picture, below the counter row.
      const auto v = static_cast<std::uint8_t>((x + y + 4 * number) & 0xFF);
      SetPixel(picture, width, height, x, y, bottomUp, v, static_cast<std::uint8_t>(255 - v), 128);
    }
  }
  // Drawn after the ramp, which it overwrites. Number 5 makes blocks 0 and 2 white; 1024 would
  // read back as 0. SetPixel checks no bounds, so a picture needs at least 160 by 16 pixels.
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const std::uint8_t level = ((number >> bit) & 1) != 0 ? 255 : 0;
    for (int y = 0; y < kCounterBlock; ++y)
      for (int x = 0; x < kCounterBlock; ++x)
        SetPixel(picture, width, height, bit * kCounterBlock + x, y, bottomUp, level, level, level);
  }
  return picture;
}

std::vector<std::uint8_t> MakePictureIn(int pixelFormat, int width, int height, int number) {
  if (pixelFormat != 2) return MakePicture(width, height, number, pixelFormat == 1);
  const std::vector<std::uint8_t> packed = MakePicture(width, height, number, false);
  const std::size_t area = static_cast<std::size_t>(width) * height;
  // Full-size Y, then quarter-size U and V, so both dimensions must be even. At 320x240, U starts
  // at 76800 and V at 96000 of 115200 bytes.
  std::vector<std::uint8_t> planar(area * 3 / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &packed[(static_cast<std::size_t>(y) * width + x) * 3];
      const int b = p[0], g = p[1], r = p[2];
      // White becomes 235 and black 16, well to either side of the reader's threshold of 128.
      planar[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
      // Chroma comes from the top-left pixel of each 2x2 group, without averaging.
      if (y % 2 == 0 && x % 2 == 0) {
        const std::size_t at = static_cast<std::size_t>(y / 2) * (width / 2) + x / 2;
        planar[area + at] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        planar[area + area / 4 + at] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
      }
    }
  }
  return planar;
}

int ReadPictureNumber(const std::uint8_t* luma, int linesize) {
  int number = 0;
  for (int bit = 0; bit < kCounterBits; ++bit) {
    const int centre = kCounterBlock / 2;
    // The centre lies farthest from edges that lossy coding blurs; bit 3 is read at x 56, y 8.
    if (luma[static_cast<std::size_t>(centre) * linesize + bit * kCounterBlock + centre] >= 128) number |= 1 << bit;
  }
  return number;
}

std::vector<std::uint8_t> MakeTone(int samples, int rate, int channels, std::int64_t firstSample) {
  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(samples) * channels * 2);
  for (int i = 0; i < samples; ++i) {
    // The phase follows the absolute sample number, so consecutive blocks join without a jump.
    const double t = static_cast<double>(firstSample + i) / rate;
    const auto value = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)));
    for (int c = 0; c < channels; ++c) {
      const std::size_t at = (static_cast<std::size_t>(i) * channels + c) * 2;
      pcm[at] = static_cast<std::uint8_t>(value & 0xFF);
      pcm[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
  }
  return pcm;
}
