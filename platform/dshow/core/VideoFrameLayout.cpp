/*
 * Turns a video media type into the plain numbers needed to walk a frame's bytes.
 * VideoFrameLayoutFromType validates the type, maps its subtype to a layout, checks the dimensions
 * and derives the first plane's stride; FrameBytes later computes the whole frame's size from that
 * stride and the height.
 */
#include "platform/dshow/core/VideoFrameLayout.h"

#include <cstdlib>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
// Frames beyond this size in either direction are refused, so that row and frame byte counts never overflow.
constexpr int kMaxSide = 16384;

// Every layout that is not RGB shares chroma between horizontal neighbours, so this also serves as
// the test for YUV.
bool SubsampledHorizontally(PixelLayout layout) { return layout != PixelLayout::RGB24 && layout != PixelLayout::RGB32; }
bool SubsampledVertically(PixelLayout layout) { return layout == PixelLayout::I420 || layout == PixelLayout::NV12; }

int FirstPlaneStride(PixelLayout layout, int width) {
  switch (layout) {
    // A row of 5 pixels has 15 bytes and is padded to 16.
    case PixelLayout::RGB24: return DibRowBytes(width, 24);
    case PixelLayout::RGB32: return width * 4;
    case PixelLayout::YUY2:
    case PixelLayout::UYVY: return width * 2;
    case PixelLayout::I420:
    // The first plane is luma alone, one byte per pixel; FrameBytes adds the chroma.
    case PixelLayout::NV12: return width;
  }
  return 0;
}
}  // namespace

size_t VideoFrameLayout::FrameBytes() const {
  // A 1920x1080 NV12 frame has 2'073'600 luma bytes and 3'110'400 in all.
  const size_t firstPlane = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // Both 4:2:0 layouts carry half as many chroma bytes as luma bytes (two quarter planes, or one
  // interleaved plane of half the height).
  return SubsampledVertically(layout) ? firstPlane + firstPlane / 2 : firstPlane;
}

bool PixelLayoutFromSubtype(const GUID& subtype, PixelLayout* pLayout) {
  if (subtype == MEDIASUBTYPE_RGB24) *pLayout = PixelLayout::RGB24;
  else if (subtype == MEDIASUBTYPE_RGB32) *pLayout = PixelLayout::RGB32;
  else if (subtype == MEDIASUBTYPE_YUY2) *pLayout = PixelLayout::YUY2;
  else if (subtype == MEDIASUBTYPE_UYVY) *pLayout = PixelLayout::UYVY;
  else if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) *pLayout = PixelLayout::I420;
  else if (subtype == MEDIASUBTYPE_NV12) *pLayout = PixelLayout::NV12;
  else return false;
  return true;
}

bool VideoFrameLayoutFromType(const AM_MEDIA_TYPE& mt, VideoFrameLayout* pLayout) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return false;
  // The block must hold a whole VIDEOINFOHEADER before the cast below may read its fields.
  if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  // Filled locally, so a refused type leaves the caller's layout untouched.
  VideoFrameLayout result;
  if (!PixelLayoutFromSubtype(mt.subtype, &result.layout)) return false;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  const LONG width = vih->bmiHeader.biWidth;
  const LONG height = vih->bmiHeader.biHeight;
  if (width <= 0 || width > kMaxSide || height == 0 || std::labs(height) > kMaxSide) return false;
  result.width = static_cast<int>(width);
  result.height = static_cast<int>(std::labs(height));
  const bool rgb = !SubsampledHorizontally(result.layout);
  result.bottomUp = rgb && height > 0;
  // Two neighbouring pixels share one chroma pair, so an odd width would leave half a pair; 4:2:0
  // needs even heights for the same reason.
  if (!rgb && (result.width % 2) != 0) return false;
  if (SubsampledVertically(result.layout) && (result.height % 2) != 0) return false;
  result.stride = FirstPlaneStride(result.layout, result.width);
  *pLayout = result;
  return true;
}
