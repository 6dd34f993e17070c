/*
 * Builds and checks the video types that the camera pin offers and accepts, and does the size
 * arithmetic behind them. Sizes are computed in 64 bits and narrowed to 32-bit fields afterwards,
 * so a size has to pass Rgb24SizeFits before its image size is stored. Format blocks are read
 * through VideoInfoOf, which IsConsistentVideoType also relies on. The functions share no state
 * and can be called in any order.
 */
#include "filters/feedgate/FeedgateTypes.h"

#include <limits>

#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr std::int64_t kLongMax = std::numeric_limits<LONG>::max();
}  // namespace

// Adding 31 before dividing rounds the row up to whole 32-bit words: a width of 5 has 15 pixel
// bytes but a 16-byte row, so 5 x 2 takes 32 bytes.
std::int64_t Rgb24ImageSize(int width, int height) {
  return (24 * static_cast<std::int64_t>(width) + 31) / 32 * 4 * height;
}

bool Rgb24SizeFits(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // The row alone must fit before the product is formed, so nothing here overflows.
  const std::int64_t row = (24 * static_cast<std::int64_t>(width) + 31) / 32 * 4;
  // For 30000 x 30000 the row is 90000 bytes and the limit 2147483647 / 30000 = 71582, so the size
  // is refused.
  return row <= kLongMax / height;
}

// The size must already have passed Rgb24SizeFits; it is not tested here.
CMediaType MakeRgb24Type(int width, int height, REFERENCE_TIME frameInterval) {
  const auto imageSize = static_cast<DWORD>(Rgb24ImageSize(width, height));
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB24);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetTemporalCompression(FALSE);
  type.SetSampleSize(imageSize);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = frameInterval;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;  // positive: bottom row first
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = imageSize;
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return type;
}

// The result points into the type's own format block, so it must not be used after the type is
// destroyed or given another format.
const VIDEOINFOHEADER* VideoInfoOf(const CMediaType& type) {
  if (type.formattype != FORMAT_VideoInfo || type.Format() == nullptr ||
      type.FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return nullptr;
  }
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
}

bool IsConsistentVideoType(const CMediaType& type, const GUID& subtype, WORD bitCount, DWORD compression) {
  if (type.majortype != MEDIATYPE_Video || type.subtype != subtype) return false;
  const VIDEOINFOHEADER* vih = VideoInfoOf(type);
  if (vih == nullptr) return false;
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  if (bmi.biBitCount != bitCount || bmi.biCompression != compression || bmi.biSize != sizeof(BITMAPINFOHEADER) ||
      bmi.biPlanes != 1 || bmi.biWidth <= 0 || bmi.biHeight <= 0) {
    return false;
  }
  // UYVY at 320 x 240 has rows of 640 bytes and needs biSizeImage 153600. A biSizeImage of 0 is
  // refused.
  const std::int64_t bitmapSize =
      (static_cast<std::int64_t>(bitCount) * bmi.biWidth + 31) / 32 * 4 * bmi.biHeight;
  return bitmapSize == bmi.biSizeImage;
}

// Only the upper end is clamped: 2048 x 1536 x 720 is 2264924160 and becomes 2147483647.
LONG ClampedBitRate(int width, int height, int bitsPerSecondPerPixel) {
  const std::int64_t rate = static_cast<std::int64_t>(width) * height * bitsPerSecondPerPixel;
  return rate > kLongMax ? static_cast<LONG>(kLongMax) : static_cast<LONG>(rate);
}
