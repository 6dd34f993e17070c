// The click arithmetic of the clip-position track bar.
#include "ornvis/ui/MySliderClick.h"

#include <cstdint>
#include <limits>

std::optional<int> ClickedSliderPosition(int x, const SliderClickGeometry& geometry) {
  const std::int64_t width = std::int64_t{geometry.channelRight} - geometry.channelLeft;
  if (width <= 0) return std::nullopt;
  const std::int64_t span = std::int64_t{geometry.maximum} - geometry.minimum;
  const std::int64_t offset = std::int64_t{x} - geometry.channelLeft - geometry.clientLeft;
  constexpr std::int64_t kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  std::int64_t product = 0;
  if (__builtin_mul_overflow(span, offset, &product)) {
    // Only absurd ranges and coordinates get here: the place is far beyond int in the product's direction.
    return (span < 0) != (offset < 0) ? kLow : kHigh;
  }
  const std::int64_t place = product / width;
  if (place < kLow) return static_cast<int>(kLow);
  if (place > kHigh) return static_cast<int>(kHigh);
  return static_cast<int>(place);
}
