#include "ornvis/engine/PiPPreviewFrame.h"

#include <cstdint>

namespace {
bool Readable(const PiPPreviewFrame& f) {
  if (f.data == nullptr || f.width <= 0 || f.height <= 0 || f.stride <= 0) return false;
  if (f.bytesPerPixel != 3 && f.bytesPerPixel != 4) return false;
  // Sizes in 64 bits before any read: a frame is never trusted to be as long as its header says.
  if (static_cast<std::int64_t>(f.width) * f.bytesPerPixel > f.stride) return false;
  return static_cast<std::uint64_t>(f.stride) * static_cast<std::uint64_t>(f.height) <= f.length;
}
}  // namespace

bool ScalePiPPreviewFrame(const PiPPreviewFrame& f, int targetWidth, int targetHeight, std::vector<BYTE>* out) {
  if (out == nullptr || targetWidth <= 0 || targetHeight <= 0 || !Readable(f)) return false;
  out->resize(static_cast<size_t>(targetWidth) * targetHeight * 3);
  // The source column of every target column, once per frame instead of once per pixel.
  std::vector<size_t> columnOffset(static_cast<size_t>(targetWidth));
  for (int x = 0; x < targetWidth; ++x) {
    columnOffset[static_cast<size_t>(x)] =
        static_cast<size_t>(static_cast<std::int64_t>(x) * f.width / targetWidth) * static_cast<size_t>(f.bytesPerPixel);
  }
  BYTE* dst = out->data();
  for (int y = 0; y < targetHeight; ++y) {
    const int picRow = static_cast<int>(static_cast<std::int64_t>(y) * f.height / targetHeight);
    const int memRow = f.bottomUp ? f.height - 1 - picRow : picRow;
    const BYTE* row = f.data + static_cast<size_t>(memRow) * static_cast<size_t>(f.stride);
    for (int x = 0; x < targetWidth; ++x) {
      const BYTE* p = row + columnOffset[static_cast<size_t>(x)];
      *dst++ = p[2];  // the frame holds B, G, R; the window wants R, G, B
      *dst++ = p[1];
      *dst++ = p[0];
    }
  }
  return true;
}
