#pragma once
// CPcmConverter: turns decoded sound (any library sample format, planar or not) into interleaved signed
// 16-bit samples with the same channels and rate, with libswresample. The resampler is made again when a
// frame's format, layout or rate differs from the previous one.
//
// Not thread-safe: one converter per streaming thread.
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

struct SwrContext;

class CPcmConverter {
 public:
  CPcmConverter() = default;
  ~CPcmConverter();
  CPcmConverter(const CPcmConverter&) = delete;
  CPcmConverter& operator=(const CPcmConverter&) = delete;

  // The frame's samples as 16-bit interleaved PCM; false when the resampler refuses the frame.
  bool Convert(const AVFrame& frame, std::vector<std::uint8_t>* pOut);
  void Reset();

 private:
  bool Prepare(const AVFrame& frame);

  SwrContext* m_pContext = nullptr;
  AVChannelLayout m_layout{};
  int m_format = -1;
  int m_rate = 0;
};
