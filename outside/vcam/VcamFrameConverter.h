#pragma once
// Turns a frame of the device (24-bit B, G, R, bottom row first) into the picture a camera client asked
// for (VcamPictureLayout: upright, BGR or YUV) with libswscale. The scaler context is kept between frames
// of the same layout.
//
// Not thread-safe: one converter per stream.
#include <cstddef>

#include "outside/vcam/VcamPictureFormat.h"

struct SwsContext;

class CVcamFrameConverter {
 public:
  CVcamFrameConverter() = default;
  ~CVcamFrameConverter();
  CVcamFrameConverter(const CVcamFrameConverter&) = delete;
  CVcamFrameConverter& operator=(const CVcamFrameConverter&) = delete;

  // src holds width * height * 3 bytes of the layout's size; false when dst is shorter than the layout's
  // frame or libswscale refuses the layout.
  bool Convert(const unsigned char* src, unsigned char* dst, std::size_t dstBytes, const VcamPictureLayout& out);

 private:
  SwsContext* m_pContext = nullptr;
  VcamPictureLayout m_layout;  // what m_pContext converts to
};
