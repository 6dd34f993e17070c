#include "filters/insetmix/InsetPlacement.h"

#include <algorithm>
#include <cstdint>

InsetPlacement PlaceInset(int left, int top, int width, int height, int frameWidth, int frameHeight) {
  // In 64 bits: a hostile rectangle near the int limits must not wrap around into the frame.
  const std::int64_t x0 = std::max<std::int64_t>(left, 0);
  const std::int64_t y0 = std::max<std::int64_t>(top, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{left} + width, frameWidth);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{top} + height, frameHeight);
  if (x1 <= x0 || y1 <= y0) return {};
  InsetPlacement placement;
  placement.x = static_cast<int>(x0);
  placement.width = static_cast<int>(x1 - x0);
  placement.height = static_cast<int>(y1 - y0);
  // The frame is stored bottom line first: the inset's lowest line y1 - 1 (top-down) is image row H - y1.
  placement.row = static_cast<int>(frameHeight - y1);
  return placement;
}
