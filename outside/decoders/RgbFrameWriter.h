#pragma once
// CRgbFrameWriter: writes a decoded picture (any library pixel format, as planes and row steps) into an
// output buffer as 24- or 32-bit B, G, R(, X) with the bottom row first and rows packed (width x bytes per
// pixel), scaling when the picture's size differs from the output's. The fourth byte of a 32-bit pixel is
// 0xFF. The scaler context and its padded row buffer are kept between pictures of the same formats and
// sizes. A buffer with kRgbFrameSlack bytes of room past the frame is written straight into; otherwise the
// picture goes through the padded rows first.
//
// Not thread-safe: one writer per streaming thread.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

struct PicturePlanes {
  const std::uint8_t* data[4] = {};
  int linesize[4] = {};
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
};

class CRgbFrameWriter {
 public:
  CRgbFrameWriter() = default;
  ~CRgbFrameWriter();
  CRgbFrameWriter(const CRgbFrameWriter&) = delete;
  CRgbFrameWriter& operator=(const CRgbFrameWriter&) = delete;

  // bitCount 24 or 32. False when the buffer is shorter than the frame or the scaler refuses the formats.
  bool Write(const PicturePlanes& picture, std::uint8_t* dst, std::size_t dstBytes, int width, int height,
             int bitCount);
  void Reset();

 private:
  // Converts into dst, bottom row first, through the padded rows.
  bool ConvertThroughRows(const PicturePlanes& picture, std::uint8_t* dst, int rowBytes, int height);

  SwsContext* m_pContext = nullptr;
  std::vector<std::uint8_t> m_rows;  // the scaler's output, top row first, rows padded
};

// The bytes of one packed output frame.
inline std::size_t PackedRgbFrameBytes(int width, int height, int bitCount) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bitCount / 8);
}

// The room past a frame that the scaler's vector code may write into when it converts the last row.
inline constexpr std::size_t kRgbFrameSlack = 128;
