#pragma once
// The preview's geometry rules: when a video is letterboxed in the preview window, and where the banner
// lies over the picture.
#include "platform/dshow/filters/VmrInterfaces.h"

// Wide pictures (height / width below 0.66, computed in single precision as the rule always was) are
// letterboxed; others fill the preview window.
bool PreviewNeedsLetterbox(int width, int height);

// A banner of its own pixel size, horizontally centred at the top of a preview of clientWidth x
// clientHeight, as a rectangle normalized to the picture.
VMR9NormalizedRect BannerRectangle(int bannerWidth, int bannerHeight, int clientWidth, int clientHeight);
