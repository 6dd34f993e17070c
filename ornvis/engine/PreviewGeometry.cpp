/*
 * Plain arithmetic on sizes, with no state between calls.
 */
#include "ornvis/engine/PreviewGeometry.h"

bool PreviewNeedsLetterbox(int width, int height) {
  if (width <= 0) return false;
  float ratio = static_cast<float>(height) / static_cast<float>(width);
  // 1280 x 720 gives 0.5625 and is letterboxed; 640 x 480 gives 0.75 and is not.
  return ratio < 0.66f;
}

VMR9NormalizedRect BannerRectangle(int bannerWidth, int bannerHeight, int clientWidth, int clientHeight) {
  float width = static_cast<float>(bannerWidth) / static_cast<float>(clientWidth);
  VMR9NormalizedRect rect{};
  // Equal margins: a width of 0.5 starts at 0.25.
  rect.left = (1.0f - width) / 2.0f;
  rect.top = 0.0f;
  rect.right = rect.left + width;
  rect.bottom = static_cast<float>(bannerHeight) / static_cast<float>(clientHeight);
  return rect;
}
