#pragma once
// VideoFrameLayout: how the bytes of one uncompressed video frame lie in a sample, read from a media type
// (FORMAT_VideoInfo). The converter and the capture filters need the same answers: which planes, how long a
// row is, whether the rows run bottom-up, and how many bytes a whole frame takes, so that a sample shorter
// than its type claims is never read past its end.
#include <cstddef>

#include "platform/dshow/core/AmMediaType.h"

enum class PixelLayout { RGB24, RGB32, YUY2, UYVY, I420, NV12 };

struct VideoFrameLayout {
  PixelLayout layout = PixelLayout::RGB32;
  int width = 0;
  int height = 0;          // always positive
  bool bottomUp = false;   // RGB with a positive biHeight; YUV frames are always top-down
  int stride = 0;          // bytes per row of the first plane (RGB rows rounded up to 4 bytes, as bitmaps are)

  // Bytes of a whole frame, every plane included.
  size_t FrameBytes() const;
};

// The layout a video type describes; false for anything else (other subtypes or format types, a missing
// or short format block, an empty size, or odd sizes that a subsampled layout cannot hold).
bool VideoFrameLayoutFromType(const AM_MEDIA_TYPE& mt, VideoFrameLayout* pLayout);

// The layout of a subtype the converter handles; false for other subtypes.
bool PixelLayoutFromSubtype(const GUID& subtype, PixelLayout* pLayout);

// Bytes per row of a bitmap of that width and bit count: rows are padded to whole 32-bit words.
inline int DibRowBytes(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }
