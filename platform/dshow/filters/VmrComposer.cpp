/*
 * Builds the picture to be shown from one 32-bit frame, working in memory only. Compose settles
 * the source rectangle and output size, finds where the video lies in the output, fills in the
 * border if the video leaves room, scales or copies the pixels, and blends the banner last. That
 * order matters: the border fill overwrites the whole buffer, and the banner mixes with video
 * pixels already in place. ShowsFrameAsItIs relies on the same source and size helpers, so its
 * answer agrees with what Compose would do.
 */
#include "platform/dshow/filters/VmrComposer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
bool IsEmpty(const RECT& r) { return Width(r) <= 0 || Height(r) <= 0; }

// The source rectangle of a frame, or the whole frame when it is empty or leaves the frame.
RECT SourceIn(const VideoPicture& frame, const RECT& wanted) {
  // Falling back to the whole frame keeps the row copies further down within the frame's pixels,
  // even when the rectangle was chosen for a larger frame.
  const bool inside = !IsEmpty(wanted) && wanted.left >= 0 && wanted.top >= 0 && wanted.right <= frame.width &&
                      wanted.bottom <= frame.height;
  return inside ? wanted : RECT{0, 0, frame.width, frame.height};
}

void Fill(VideoPicture* picture, COLORREF colour) {
  // A COLORREF has red in its lowest byte while the picture stores blue first: 0x00FF8000 becomes
  // the bytes FF 80 00 FF.
  const BYTE pixel[4] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour),
                         0xFF};
  for (std::size_t i = 0; i < picture->bgrx.size(); i += 4) std::memcpy(&picture->bgrx[i], pixel, 4);
}

// Rounds to the nearest pixel: 0.25 of a video 640 wide that starts at 80 gives 80 + 160 = 240.
LONG Scale(float normalized, LONG origin, LONG extent) {
  return origin + static_cast<LONG>(std::lround(static_cast<double>(normalized) * extent));
}

// The source rectangle of frame into out at the target rectangle, of the same size.
void CopyOpaqueRows(const VideoPicture& frame, const RECT& source, const RECT& target, VideoPicture* out) {
  const std::size_t pixels = static_cast<std::size_t>(Width(source));
  for (LONG row = 0; row < Height(source); ++row) {
    const BYTE* from = &frame.bgrx[(static_cast<std::size_t>(source.top + row) * frame.width + source.left) * 4];
    BYTE* to = &out->bgrx[(static_cast<std::size_t>(target.top + row) * out->width + target.left) * 4];
    std::memcpy(to, from, pixels * 4);
    for (std::size_t x = 0; x < pixels; ++x) to[x * 4 + 3] = 0xFF;  // as the scaler writes 32-bit output
  }
}

}  // namespace

VideoFrameLayout BgrxLayout(LONG width, LONG height) {
  VideoFrameLayout layout;
  layout.layout = PixelLayout::RGB32;
  layout.width = width;
  layout.height = height;
  layout.bottomUp = false;
  layout.stride = width * 4;
  return layout;
}

RECT VideoRectInPicture(LONG srcW, LONG srcH, LONG dstW, LONG dstH, DWORD aspectMode) {
  if (aspectMode != VMR9ARMode_LetterBox || srcW <= 0 || srcH <= 0) return RECT{0, 0, dstW, dstH};
  // Compare the shapes in 64 bits: 16384 x 16384 products do not fit 32.
  const std::int64_t wideness = std::int64_t{dstW} * srcH - std::int64_t{dstH} * srcW;
  if (wideness > 0) {  // the destination is wider: bars left and right
    // A 640 x 480 source in 1000 x 480 gives w = 480 * 640 / 480 = 640 and x = 180, so the video
    // spans 180 to 820.
    const LONG w = static_cast<LONG>(std::int64_t{dstH} * srcW / srcH);
    const LONG x = (dstW - w) / 2;
    return RECT{x, 0, x + w, dstH};
  }
  // Equal shapes come here too and fill the destination. The division rounds down, so 640 x 480 in
  // a 1 x 1 picture gives h = 0, an empty rectangle that Compose has to handle.
  const LONG h = static_cast<LONG>(std::int64_t{dstW} * srcH / srcW);
  const LONG y = (dstH - h) / 2;
  return RECT{0, y, dstW, y + h};
}

SIZE ComposedSize(const VideoPicture& frame, const VmrPlacement& placement) {
  if (IsEmpty(placement.dest)) return SIZE{frame.width, frame.height};
  return SIZE{Width(placement.dest), Height(placement.dest)};
}

bool ShowsFrameAsItIs(const VideoPicture& frame, const VmrPlacement& placement, const VmrBanner* banner) {
  if (banner != nullptr || frame.width <= 0 || frame.height <= 0) return false;
  const RECT source = SourceIn(frame, placement.source);
  const SIZE size = ComposedSize(frame, placement);
  // A source of the picture's size fills it in either aspect mode: letterboxing leaves no bar.
  return source.left == 0 && source.top == 0 && source.right == frame.width && source.bottom == frame.height &&
         size.cx == frame.width && size.cy == frame.height;
}

bool CVmrComposer::Compose(const VideoPicture& frame, const VmrPlacement& placement, const VmrBanner* banner,
                           VideoPicture* out) {
  if (frame.width <= 0 || frame.height <= 0 || out == nullptr) return false;
  const RECT source = SourceIn(frame, placement.source);
  const SIZE size = ComposedSize(frame, placement);
  const LONG outW = size.cx;
  const LONG outH = size.cy;
  out->width = outW;
  out->height = outH;
  // No clearing: the border fill or the video covers every pixel (a picture without a whole video gets the
  // border everywhere first).
  out->bgrx.resize(static_cast<std::size_t>(outW) * outH * 4);
  const RECT video = VideoRectInPicture(Width(source), Height(source), outW, outH, placement.aspectMode);
  if (Width(video) < outW || Height(video) < outH) Fill(out, placement.border);
  if (IsEmpty(video)) return true;  // a destination too small for a single row of video shows the border
  // By now out has its new size and perhaps a border but no video, so a caller must not show it
  // after false.
  if (!ScaleInto(frame, source, video, out)) return false;
  if (banner != nullptr) LayBanner(*banner, video, out);
  return true;
}

bool CVmrComposer::ScaleInto(const VideoPicture& frame, const RECT& source, const RECT& target, VideoPicture* out) {
  const BYTE* from = frame.bgrx.data();
  const LONG srcW = Width(source);
  const LONG srcH = Height(source);
  if (srcW == Width(target) && srcH == Height(target)) {
    CopyOpaqueRows(frame, source, target, out);
    return true;
  }
  // The scaler is given packed rows, so a partial source is first cut out into m_crop. SourceIn
  // keeps the rectangle inside the frame, so one of the frame's size starts at 0,0 and needs no
  // cut.
  if (srcW != frame.width || srcH != frame.height) {
    m_crop.resize(static_cast<std::size_t>(srcW) * srcH * 4);
    for (LONG row = 0; row < srcH; ++row) {
      const std::size_t at = (static_cast<std::size_t>(source.top + row) * frame.width + source.left) * 4;
      std::memcpy(&m_crop[static_cast<std::size_t>(row) * srcW * 4], &frame.bgrx[at], static_cast<std::size_t>(srcW) * 4);
    }
    from = m_crop.data();
  }
  const LONG w = Width(target);
  const LONG h = Height(target);
  m_scaled.resize(static_cast<std::size_t>(w) * h * 4);
  // Scaling goes to a buffer of its own because the target's rows may be shorter than those of
  // out; the loop below then places them one by one.
  if (!m_scaler.Convert(from, static_cast<std::size_t>(srcW) * srcH * 4, BgrxLayout(srcW, srcH), m_scaled.data(),
                        m_scaled.size(), BgrxLayout(w, h))) {
    return false;
  }
  for (LONG row = 0; row < h; ++row) {
    const std::size_t at = (static_cast<std::size_t>(target.top + row) * out->width + target.left) * 4;
    std::memcpy(&out->bgrx[at], &m_scaled[static_cast<std::size_t>(row) * w * 4], static_cast<std::size_t>(w) * 4);
  }
  return true;
}

void LayBanner(const VmrBanner& banner, const RECT& video, VideoPicture* picture) {
  const LONG partW = Width(banner.source);
  const LONG partH = Height(banner.source);
  if (partW <= 0 || partH <= 0) return;
  const LONG x0 = Scale(banner.dest.left, video.left, Width(video));
  const LONG x1 = Scale(banner.dest.right, video.left, Width(video));
  const LONG y0 = Scale(banner.dest.top, video.top, Height(video));
  const LONG y1 = Scale(banner.dest.bottom, video.top, Height(video));
  // Besides skipping an invisible banner, this keeps the divisors y1 - y0 and x1 - x0 below
  // positive.
  if (x1 <= x0 || y1 <= y0) return;
  const float a = std::clamp(banner.alpha, 0.0f, 1.0f);
  const BYTE key[3] = {static_cast<BYTE>(banner.colorKey >> 16), static_cast<BYTE>(banner.colorKey >> 8),
                       static_cast<BYTE>(banner.colorKey)};
  // Only the part inside the picture is drawn; the banner's pixels are sampled nearest to each target pixel.
  for (LONG y = std::max<LONG>(y0, 0); y < std::min(y1, picture->height); ++y) {
    // A part 100 rows high laid over 50 rows takes source row 20 for target row 10. As y - y0
    // stays below y1 - y0, the result stays inside the part. Clipping moves only the loop's start,
    // not y0, so a cut-off banner keeps its scale.
    const std::int64_t sy = banner.source.top + std::int64_t{y - y0} * partH / (y1 - y0);
    for (LONG x = std::max<LONG>(x0, 0); x < std::min(x1, picture->width); ++x) {
      const std::int64_t sx = banner.source.left + std::int64_t{x - x0} * partW / (x1 - x0);
      const BYTE* src = &banner.bgr[static_cast<std::size_t>(sy * banner.width + sx) * 3];
      // The key must match exactly and is tested before blending, so the video shows through
      // unchanged there.
      if (banner.colorKeyed && std::memcmp(src, key, 3) == 0) continue;
      BYTE* dst = &picture->bgrx[(static_cast<std::size_t>(y) * picture->width + x) * 4];
      // With a = 0.25, a banner value of 200 over 100 gives 50 + 75 = 125. The fourth byte is left
      // at 0xFF.
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<BYTE>(std::lround(a * src[c] + (1.0f - a) * dst[c]));
    }
  }
}
