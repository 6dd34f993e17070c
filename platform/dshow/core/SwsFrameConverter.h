#pragma once
// CSwsFrameConverter: converts one frame of an uncompressed layout into 24- or 32-bit RGB with libswscale,
// keeping the scaler context between frames of the same layouts. YUV is taken as BT.601 studio range, which
// is what cameras and the decoders deliver; 32-bit output carries 0xFF in the fourth byte.
//
// Not thread-safe: one converter per streaming thread.
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/dshow/core/VideoFrameLayout.h"

struct SwsContext;

class CSwsFrameConverter {
 public:
  CSwsFrameConverter() = default;
  ~CSwsFrameConverter();
  CSwsFrameConverter(const CSwsFrameConverter&) = delete;
  CSwsFrameConverter& operator=(const CSwsFrameConverter&) = delete;

  // Converts (and scales, when the sizes differ) src into dst. False when the output layout is not RGB,
  // when either buffer is shorter than its layout's frame, or when libswscale refuses the pair.
  bool Convert(const BYTE* src, size_t srcBytes, const VideoFrameLayout& in, BYTE* dst, size_t dstBytes,
               const VideoFrameLayout& out);

  // Frees the scaler context (it is made again on the next frame).
  void Reset();

 private:
  // What the context was made for. libswscale's own cache compares against the formats it settled on
  // while setting up (a source without alpha becomes one with), so asked with the same pair again it
  // would throw the context away and build a new one for every frame.
  struct ContextKey {
    int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, dstFormat = -1;
    bool operator==(const ContextKey&) const = default;
  };

  SwsContext* m_pContext = nullptr;
  ContextKey m_key;
  std::vector<BYTE> m_padded;  // a source frame that must not be read where it lies, with room after it
};
