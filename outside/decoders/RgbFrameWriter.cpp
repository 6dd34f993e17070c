#include "outside/decoders/RgbFrameWriter.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// JPEG pictures come in the library's full-range aliases of the YUV formats, which the scaler wants named
// as the plain format with the range given apart.
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format, bool* pFullRange) {
  *pFullRange = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: *pFullRange = false; return format;
  }
}

void SetInputRange(SwsContext* context, bool fullRange) {
  int* inverse = nullptr;
  int* table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                               &saturation) < 0)
    return;  // an RGB input: no range to set
  sws_setColorspaceDetails(context, inverse, fullRange ? 1 : 0, table, dstRange, brightness, contrast, saturation);
}

}  // namespace

CRgbFrameWriter::~CRgbFrameWriter() { Reset(); }

void CRgbFrameWriter::Reset() {
  sws_freeContext(m_pContext);
  m_pContext = nullptr;
}

bool CRgbFrameWriter::Write(const PicturePlanes& picture, std::uint8_t* dst, std::size_t dstBytes, int width,
                            int height, int bitCount) {
  if ((bitCount != 24 && bitCount != 32) || width <= 0 || height <= 0) return false;
  if (picture.width <= 0 || picture.height <= 0 || picture.format == AV_PIX_FMT_NONE) return false;
  if (dst == nullptr || dstBytes < PackedRgbFrameBytes(width, height, bitCount)) return false;
  const AVPixelFormat outFormat = bitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  bool fullRange = false;
  const AVPixelFormat inFormat = WithoutFullRangeAlias(picture.format, &fullRange);
  m_pContext = sws_getCachedContext(m_pContext, picture.width, picture.height, inFormat, width, height, outFormat,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m_pContext == nullptr) return false;
  SetInputRange(m_pContext, fullRange);

  // The scaler's vector code may write a few pixels past the end of a row, so it writes into rows of a
  // padded step of our own; packed rows are then copied out bottom row first.
  const int rowBytes = width * (bitCount / 8);
  const int step = (rowBytes + 63) / 64 * 64 + 64;
  m_rows.resize(static_cast<std::size_t>(step) * static_cast<std::size_t>(height));
  std::uint8_t* const outPlanes[4] = {m_rows.data(), nullptr, nullptr, nullptr};
  const int outSteps[4] = {step, 0, 0, 0};
  const int rows = sws_scale(m_pContext, picture.data, picture.linesize, 0, picture.height, outPlanes, outSteps);
  if (rows != height) return false;
  for (int y = 0; y < height; ++y) {
    std::memcpy(dst + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(rowBytes),
                m_rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(step),
                static_cast<std::size_t>(rowBytes));
  }
  if (bitCount == 32) {
    // BGR0 leaves the fourth byte to the scaler; renderers that blend read it as alpha.
    for (std::size_t i = 3; i < PackedRgbFrameBytes(width, height, 32); i += 4) dst[i] = 0xFF;
  }
  return true;
}
