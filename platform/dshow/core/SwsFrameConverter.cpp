#include "platform/dshow/core/SwsFrameConverter.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Plane pointers and row steps of one frame as libswscale wants them. Bottom-up rows are handed over as
// the last row with a negative step, so the picture comes out upright without a copy.
struct Planes {
  uint8_t* data[4] = {};
  int linesize[4] = {};
};

AVPixelFormat PixelFormatOf(PixelLayout layout, bool output) {
  switch (layout) {
    case PixelLayout::RGB24: return AV_PIX_FMT_BGR24;
    // Input ignores the fourth byte; output fills it with 0xFF so consumers never see stale memory there.
    case PixelLayout::RGB32: return output ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    case PixelLayout::YUY2: return AV_PIX_FMT_YUYV422;
    case PixelLayout::UYVY: return AV_PIX_FMT_UYVY422;
    case PixelLayout::I420: return AV_PIX_FMT_YUV420P;
    case PixelLayout::NV12: return AV_PIX_FMT_NV12;
  }
  return AV_PIX_FMT_NONE;
}

Planes PlanesOf(BYTE* base, const VideoFrameLayout& f) {
  Planes p;
  const size_t lumaBytes = static_cast<size_t>(f.stride) * static_cast<size_t>(f.height);
  p.data[0] = base;
  p.linesize[0] = f.stride;
  if (f.layout == PixelLayout::I420) {
    p.data[1] = base + lumaBytes;
    p.linesize[1] = f.stride / 2;
    p.data[2] = p.data[1] + lumaBytes / 4;
    p.linesize[2] = f.stride / 2;
  } else if (f.layout == PixelLayout::NV12) {
    p.data[1] = base + lumaBytes;
    p.linesize[1] = f.stride;
  } else if (f.bottomUp) {
    p.data[0] = base + lumaBytes - static_cast<size_t>(f.stride);
    p.linesize[0] = -f.stride;
  }
  return p;
}

bool IsRgb(PixelLayout layout) { return layout == PixelLayout::RGB24 || layout == PixelLayout::RGB32; }

// libswscale's vector loads read up to a few dozen bytes past the end of a source row (30 measured, for
// narrow NV12 frames; the library's own rule is 64 bytes of padding). Past any other row that is still the
// frame; past the row that lies last in memory it is memory the frame does not own: harmless while it lies
// in the same page (pages are mapped whole), a crash when the frame ends just before an unmapped page.
constexpr std::size_t kSourceOverread = 64;

bool OverreadStaysMapped(const BYTE* src, std::size_t srcBytes, std::size_t frameBytes) {
  if (frameBytes == 0 || srcBytes - frameBytes >= kSourceOverread) return true;  // the caller's buffer holds it
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(src) + frameBytes - 1;
  return (last + kSourceOverread) / page == last / page;
}

}  // namespace

CSwsFrameConverter::~CSwsFrameConverter() { Reset(); }

void CSwsFrameConverter::Reset() {
  sws_freeContext(m_pContext);
  m_pContext = nullptr;
}

bool CSwsFrameConverter::Convert(const BYTE* src, size_t srcBytes, const VideoFrameLayout& in, BYTE* dst,
                                 size_t dstBytes, const VideoFrameLayout& out) {
  if (src == nullptr || dst == nullptr || !IsRgb(out.layout)) return false;
  if (srcBytes < in.FrameBytes() || dstBytes < out.FrameBytes()) return false;
  // Accurate rounding and bit-exact arithmetic: a colour converts to the same bytes on every machine, and
  // studio black and white come out as 0 and 255.
  const int flags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT;
  const ContextKey key{in.width, in.height, PixelFormatOf(in.layout, false), out.width, out.height,
                       PixelFormatOf(out.layout, true)};
  if (m_pContext == nullptr || !(key == m_key)) {
    Reset();
    m_pContext = sws_getContext(key.srcW, key.srcH, static_cast<AVPixelFormat>(key.srcFormat), key.dstW, key.dstH,
                                static_cast<AVPixelFormat>(key.dstFormat), flags, nullptr, nullptr, nullptr);
    if (m_pContext == nullptr) return false;
    m_key = key;
  }
  // A frame that ends too close to the end of its page is read from a copy with room after it (in one
  // frame of 64, at random addresses); converting it in slices instead trips libswscale on strong downscales.
  const std::size_t frameBytes = in.FrameBytes();
  if (!OverreadStaysMapped(src, srcBytes, frameBytes)) {
    m_padded.resize(frameBytes + kSourceOverread);
    std::memcpy(m_padded.data(), src, frameBytes);
    src = m_padded.data();
  }
  // libswscale takes non-const source planes but only reads them.
  const Planes from = PlanesOf(const_cast<BYTE*>(src), in);
  const Planes to = PlanesOf(dst, out);
  const int rows = sws_scale(m_pContext, from.data, from.linesize, 0, in.height, to.data, to.linesize);
  return rows == out.height;
}
