#pragma once
// Where a picture lands when it is scaled into a frame of another size without distortion: it keeps its
// aspect ratio and is centred, the rest of the frame stays black (bars above and below, or left and
// right). The main program's frame sinks and the source filters place pictures by this one rule.
#include <cstdint>

#include "platform/base/WinTypes.h"

// The picture's rectangle inside the destination, in buffer rows (bottom row first for bitmaps).
struct LetterboxRegion {
  DWORD x;
  DWORD y;
  DWORD width;
  DWORD height;
};

// The picture's rectangle for a w x h source inside a W x H destination, divisions rounding down.
// A very elongated source can give a width or height of 0.
inline LetterboxRegion ComputeLetterboxRegion(DWORD w, DWORD h, DWORD W, DWORD H) {
  if (w == 0 || h == 0) return {0, 0, 0, 0};
  // The cross products are taken in 64 bits. For every pair of sizes whose products fit in 32 bits
  // (any source below 2.7 million pixels on a side against the largest standard size) this is the same
  // unsigned 32-bit arithmetic; beyond that, 32 bits would wrap and give a region that is wrong or lies
  // outside the destination.
  const std::uint64_t sourceWide = std::uint64_t{w} * H;
  const std::uint64_t targetWide = std::uint64_t{W} * h;
  if (sourceWide > targetWide) {
    // Wider than the target: full width, bars above and below.
    const auto height = static_cast<DWORD>(targetWide / w);
    return {0, (H - height) / 2, W, height};
  }
  if (sourceWide < targetWide) {
    // Taller than the target: full height, bars left and right.
    const auto width = static_cast<DWORD>(sourceWide / h);
    return {(W - width) / 2, 0, width, H};
  }
  return {0, 0, W, H};
}
