#pragma once
// CPcmConverter: turns decoded sound (any library sample format, planar or not) into interleaved signed
// 16-bit samples with the channel count and rate asked for, with libswresample (the default layout of that
// count). The resampler is made again when a frame's format, layout or rate, or the target, changes.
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

  // The frame's samples as 16-bit interleaved PCM of outChannels at outRate; false when the resampler
  // refuses the frame.
  bool Convert(const AVFrame& frame, int outChannels, int outRate, std::vector<std::uint8_t>* pOut);
  void Reset();

 private:
  bool Prepare(const AVFrame& frame, int outChannels, int outRate);

  SwrContext* m_pContext = nullptr;
  AVChannelLayout m_layout{};
  int m_format = -1;
  int m_rate = 0;
  int m_outChannels = 0;
  int m_outRate = 0;
};
