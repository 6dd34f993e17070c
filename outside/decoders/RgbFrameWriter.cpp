#include "outside/decoders/RgbFrameWriter.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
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

// A picture without alpha that is neither RGB (whose padding byte the scaler would carry over) nor a
// palette: converted to BGRA, every pixel comes out opaque, and the fourth bytes need no pass of their own.
bool ScalerMakesOpaque(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  constexpr std::uint64_t kNotOpaque =
      AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL;
  return desc != nullptr && (desc->flags & kNotOpaque) == 0;
}

// The picture seen upside down: every plane starts at its last row and steps backwards, so the scaler,
// writing top-down, puts the bottom row first straight into the packed buffer. Only where that changes
// nothing but the order of the rows: the same size (no vertical filter), and the planar eight-bit YUV and
// grey layouts that the scaler converts row by row with its dedicated converters (its general path, which
// interleaved, deeper and other subsampled layouts take, blends neighbouring rows and would come out
// slightly different upside down); and whole chroma rows (with an odd height the luma rows would meet other
// chroma rows).
bool UpsideDown(const PicturePlanes& picture, AVPixelFormat format, int width, int height, PicturePlanes* flipped) {
  if (picture.width != width || picture.height != height) return false;
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_GRAY8: break;
    default: return false;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || height % (1 << desc->log2_chroma_h) != 0) return false;
  *flipped = picture;
  const int planes = av_pix_fmt_count_planes(format);
  for (int i = 0; i < planes && i < 4; ++i) {
    if (picture.data[i] == nullptr) return false;
    const int rows = i == 1 || i == 2 ? height >> desc->log2_chroma_h : height;
    flipped->data[i] = picture.data[i] + static_cast<std::ptrdiff_t>(rows - 1) * picture.linesize[i];
    flipped->linesize[i] = -picture.linesize[i];
  }
  return true;
}

// One word per pixel: a loop the compiler turns into vector stores.
void MakeOpaque(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, pixels + i * 4, 4);
    pixel |= 0xFF000000u;  // B, G, R, A in memory: A is the high byte of a little-endian word
    std::memcpy(pixels + i * 4, &pixel, 4);
  }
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
  const std::size_t frameBytes = PackedRgbFrameBytes(width, height, bitCount);
  if (dst == nullptr || dstBytes < frameBytes) return false;
  const bool opaque = bitCount == 32 && ScalerMakesOpaque(picture.format);
  const AVPixelFormat outFormat = bitCount == 24 ? AV_PIX_FMT_BGR24 : opaque ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
  bool fullRange = false;
  const AVPixelFormat inFormat = WithoutFullRangeAlias(picture.format, &fullRange);
  m_pContext = sws_getCachedContext(m_pContext, picture.width, picture.height, inFormat, width, height, outFormat,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m_pContext == nullptr) return false;
  SetInputRange(m_pContext, fullRange);

  const int rowBytes = width * (bitCount / 8);
  // Straight into the buffer when the scaler can write its rows there as aligned as into our own, which
  // spares a whole copy of the frame.
  const bool aligned = reinterpret_cast<std::uintptr_t>(dst) % 16 == 0 && rowBytes % 16 == 0;
  PicturePlanes flipped;
  if (aligned && dstBytes - frameBytes >= kRgbFrameSlack && UpsideDown(picture, inFormat, width, height, &flipped)) {
    // The scaler's vector code may write a few pixels past the end of a row: into the next row, written
    // after it, and past the last one into the slack.
    std::uint8_t* const outPlanes[4] = {dst, nullptr, nullptr, nullptr};
    const int outSteps[4] = {rowBytes, 0, 0, 0};
    if (sws_scale(m_pContext, flipped.data, flipped.linesize, 0, height, outPlanes, outSteps) != height) return false;
  } else if (!ConvertThroughRows(picture, dst, rowBytes, height)) {
    return false;
  }
  // BGR0 leaves the fourth byte to the scaler; renderers that blend read it as alpha.
  if (bitCount == 32 && !opaque) MakeOpaque(dst, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  return true;
}

bool CRgbFrameWriter::ConvertThroughRows(const PicturePlanes& picture, std::uint8_t* dst, int rowBytes, int height) {
  // The scaler's vector code may write a few pixels past the end of a row, so it writes into rows of a
  // padded step of our own; packed rows are then copied out bottom row first.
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
  return true;
}
