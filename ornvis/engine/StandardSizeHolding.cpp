/*
 * Finds a frame size by a linear search of the standard table.
 */
#include "ornvis/engine/StandardSizeHolding.h"

#include "include/StandardFrameSizes.h"

SIZE SmallestStandardSizeHolding(long long width, long long height) {
  for (int i = 0; i < kStandardFrameSizeCount; ++i) {
    const StandardFrameSize& row = StandardFrameSizes[i];
    if (row.width >= width && row.height >= height) return SIZE{row.width, row.height};
  }
  // No entry holds the picture, so it exceeds this size on some side and must be shrunk.
  const StandardFrameSize& last = StandardFrameSizes[kStandardFrameSizeCount - 1];
  return SIZE{last.width, last.height};
}
