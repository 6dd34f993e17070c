/*
 * Converts decoded audio frames to interleaved 16-bit PCM through libswresample. Convert checks
 * the frame, has Prepare build or reuse a context for it, and cuts the buffer to what came out.
 * The context lives on between frames because the resampler may hold back samples that belong to
 * the next output.
 */
#include "outside/decoders/PcmConverter.h"

extern "C" {
#include <libswresample/swresample.h>
}

CPcmConverter::~CPcmConverter() { Reset(); }

// swr_free also nulls the pointer, so a repeated call is harmless and the next Prepare builds a
// new context. Samples held in the resampler are lost.
void CPcmConverter::Reset() {
  swr_free(&m_pContext);
  av_channel_layout_uninit(&m_layout);
  m_format = -1;
  m_rate = 0;
  m_outChannels = 0;
  m_outRate = 0;
}

bool CPcmConverter::Prepare(const AVFrame& frame, int outChannels, int outRate) {
  AVChannelLayout layout{};
  // Codecs that know only a count give an unspecified order; the default layout of that count stands in.
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
    return false;
  }
  // Only a full match keeps the context, and with it the held samples.
  if (m_pContext != nullptr && m_format == frame.format && m_rate == frame.sample_rate &&
      m_outChannels == outChannels && m_outRate == outRate && av_channel_layout_compare(&layout, &m_layout) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  Reset();
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, outChannels);
  const int ret = swr_alloc_set_opts2(&m_pContext, &outLayout, AV_SAMPLE_FMT_S16, outRate, &layout,
                                      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  if (ret < 0 || swr_init(m_pContext) < 0) {
    av_channel_layout_uninit(&layout);
    Reset();
    return false;
  }
  m_outChannels = outChannels;
  m_outRate = outRate;
  // The struct copy hands the layout's memory to m_layout, so the local is not freed here; Reset
  // does it.
  m_layout = layout;
  m_format = frame.format;
  m_rate = frame.sample_rate;
  return true;
}

bool CPcmConverter::Convert(const AVFrame& frame, int outChannels, int outRate, std::vector<std::uint8_t>* pOut) {
  pOut->clear();
  if (frame.ch_layout.nb_channels <= 0 || frame.sample_rate <= 0 || frame.nb_samples <= 0) return false;
  if (outChannels <= 0 || outRate <= 0) return false;
  if (!Prepare(frame, outChannels, outRate)) return false;
  // Room for the frame's samples at the new rate and what the resampler kept back.
  const int capacity = swr_get_out_samples(m_pContext, frame.nb_samples);
  if (capacity <= 0) return false;
  const int channels = outChannels;
  // Two bytes per sample: a capacity of 1024 in stereo takes 4096 bytes.
  pOut->resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels) * 2);
  std::uint8_t* out[1] = {pOut->data()};
  const int done = swr_convert(m_pContext, out, capacity, const_cast<const std::uint8_t**>(frame.extended_data),
                               frame.nb_samples);
  if (done < 0) {
    pOut->clear();
    return false;
  }
  // When the resampler has kept everything back, done is 0 and the result is true with an empty
  // buffer.
  pOut->resize(static_cast<std::size_t>(done) * static_cast<std::size_t>(channels) * 2);
  return true;
}
