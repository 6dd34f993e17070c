#include "outside/vcam/VcamFrameConverter.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {
AVPixelFormat AvFormatOf(VcamPixelFormat format) {
  switch (format) {
    case VcamPixelFormat::BGR: return AV_PIX_FMT_BGR24;
    case VcamPixelFormat::YUY2: return AV_PIX_FMT_YUYV422;
    case VcamPixelFormat::NV12: return AV_PIX_FMT_NV12;
    case VcamPixelFormat::I420: return AV_PIX_FMT_YUV420P;
  }
  return AV_PIX_FMT_NONE;
}

// The plane pointers and row steps of a tightly packed picture (VcamPictureLayout).
void PlanesOf(unsigned char* base, const VcamPictureLayout& layout, uint8_t* data[4], int linesize[4]) {
  const auto stride = static_cast<int>(layout.Stride());
  const std::size_t luma = layout.Stride() * static_cast<std::size_t>(layout.height);
  data[0] = base;
  linesize[0] = stride;
  if (layout.format == VcamPixelFormat::NV12) {
    data[1] = base + luma;
    linesize[1] = stride;
  } else if (layout.format == VcamPixelFormat::I420) {
    data[1] = base + luma;
    data[2] = base + luma + luma / 4;
    linesize[1] = linesize[2] = stride / 2;
  }
}
}  // namespace

CVcamFrameConverter::~CVcamFrameConverter() { sws_freeContext(m_pContext); }

bool CVcamFrameConverter::Convert(const unsigned char* src, unsigned char* dst, std::size_t dstBytes,
                                  const VcamPictureLayout& out) {
  if (dstBytes < out.FrameBytes() || !VcamFormatFits(out.format, out.width, out.height)) return false;
  const std::size_t row = static_cast<std::size_t>(out.width) * 3;
  if (out.format == VcamPixelFormat::BGR) {
    // Turning the rows over is all there is to do.
    for (int y = 0; y < out.height; ++y) {
      std::memcpy(dst + static_cast<std::size_t>(y) * row, src + static_cast<std::size_t>(out.height - 1 - y) * row,
                  row);
    }
    return true;
  }
  // Same size in and out: no scaling, so the cheapest filter gives the same picture as any other.
  // Accurate rounding keeps flat colours from drifting by one step per channel.
  if (m_pContext == nullptr || out.format != m_layout.format || out.width != m_layout.width ||
      out.height != m_layout.height) {
    sws_freeContext(m_pContext);
    m_pContext = sws_getContext(out.width, out.height, AV_PIX_FMT_BGR24, out.width, out.height, AvFormatOf(out.format),
                                SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (m_pContext == nullptr) return false;
    // RGB in full range, YUV out in BT.601 studio range (see VcamPictureFormat.h), whatever the defaults.
    // Set once per context: it rebuilds the conversion tables.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_pContext, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    m_layout = out;
  }
  // The device's rows run bottom first: start at the last row with a negative step, so the picture comes
  // out upright without a copy. libswscale takes the source as non-const but only reads it.
  const uint8_t* from[4] = {src + static_cast<std::size_t>(out.height - 1) * row, nullptr, nullptr, nullptr};
  const int fromStep[4] = {-static_cast<int>(row), 0, 0, 0};
  uint8_t* to[4] = {};
  int toStep[4] = {};
  PlanesOf(dst, out, to, toStep);
  return sws_scale(m_pContext, from, fromStep, 0, out.height, to, toStep) == out.height;
}
