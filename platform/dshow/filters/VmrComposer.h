#pragma once
// CVmrComposer: makes the picture the windowless renderer shows from its newest frame: the source rectangle
// of the frame scaled into the destination (stretched, or letterboxed with the border colour around it),
// and the banner laid on the video at its normalized rectangle. The result has the destination's size;
// the window paints it at the destination's top left corner.
//
// The banner's rectangle is normalized to the video as shown (0,0 its top left, 1,1 its bottom right), so a
// letterboxed video carries its banner with it, as the mixer lays bitmaps into the video before it is
// placed in the window.
//
// Not thread-safe: the renderer composes under its own lock.
#include <vector>

#include "platform/dshow/core/SwsFrameConverter.h"
#include "platform/dshow/filters/VideoPaint.h"
#include "platform/dshow/filters/VmrInterfaces.h"

// The banner as the renderer keeps it: its own copy of the bitmap, and the part of it to lay.
struct VmrBanner {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> bgr;  // 3 bytes (blue, green, red) per pixel, top row first, rows packed
  RECT source{};          // inside the bitmap, not empty
  VMR9NormalizedRect dest{};
  float alpha = 1.0f;        // 0 transparent .. 1 opaque
  bool colorKeyed = false;   // pixels of colorKey are left out
  COLORREF colorKey = 0;     // 0x00BBGGRR
};

struct VmrPlacement {
  RECT source{};  // the part of the frame shown; empty (or outside the frame): the whole frame
  RECT dest{};    // where in the window; empty: the frame's own size
  DWORD aspectMode = VMR9ARMode_None;
  COLORREF border = 0;  // 0x00BBGGRR, around a letterboxed video
};

// The layout of a picture of 32-bit pixels, top row first.
VideoFrameLayout BgrxLayout(LONG width, LONG height);

// Where the video lies in a picture of dstW x dstH: all of it, or with LetterBox the largest rectangle of
// the source's shape, centred.
RECT VideoRectInPicture(LONG srcW, LONG srcH, LONG dstW, LONG dstH, DWORD aspectMode);

// The size of the picture composed from a frame: the destination's, or the frame's own when it is empty.
SIZE ComposedSize(const VideoPicture& frame, const VmrPlacement& placement);

// True when the picture composed from frame would be the frame itself: all of it at its own size, no banner.
// (Composing copies the pixels and sets the fourth byte to 0xFF, so the frame must have 0xFF there, as
// frames converted to 32-bit RGB do.)
bool ShowsFrameAsItIs(const VideoPicture& frame, const VmrPlacement& placement, const VmrBanner* banner);

class CVmrComposer {
 public:
  // Composes frame (BGRX, top row first) into *out, which takes ComposedSize (memory it already has is
  // reused: every pixel is written). False for an empty frame or when scaling fails.
  bool Compose(const VideoPicture& frame, const VmrPlacement& placement, const VmrBanner* banner, VideoPicture* out);

 private:
  // The source rectangle of frame, scaled to the target rectangle's size, into out there. A source as large
  // as the target is copied row by row (what scaling would give), without the scaler.
  bool ScaleInto(const VideoPicture& frame, const RECT& source, const RECT& target, VideoPicture* out);

  CSwsFrameConverter m_scaler;
  std::vector<BYTE> m_crop;    // a source rectangle smaller than the frame, cut out
  std::vector<BYTE> m_scaled;  // the video at its size in the picture
};

// Lays the banner over the picture's rectangle video (alpha blended, colour key left out).
void LayBanner(const VmrBanner& banner, const RECT& video, VideoPicture* picture);
