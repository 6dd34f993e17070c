// The sound path: interleaved 16-bit PCM to the AAC encoder's planar float frames.
#include <algorithm>
#include <vector>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/EncodeOut.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/PacketRoute.h"
#include "broadcast/Pipeline.h"

namespace {
// The converted-sample buffer holds at least `samples` per plane, one plane per output channel.
std::vector<float*> PlanesFor(int channels, int samples) {
  // The storage stays in g_CSwr between calls and a plane's size only grows, so the pointers
  // handed out last until a later call enlarges or drops a plane. Both do_audio_out and
  // EncodeFromFifo use these same planes, each overwriting what the other left.
  g_CSwr.m_planes.resize(static_cast<std::size_t>(channels));
  std::vector<float*> planes;
  for (auto& plane : g_CSwr.m_planes) {
    if (plane.size() < static_cast<std::size_t>(samples)) plane.resize(static_cast<std::size_t>(samples));
    planes.push_back(plane.data());
  }
  return planes;
}

// One frame sent may give no packet or several, so this reads until the encoder wants more input
// (EAGAIN) or, after a flush, has nothing left (EOF).
void ReceiveAndRoute(OutputFile& of, OutputStream& ost) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  for (;;) {
    const int ret = avcodec_receive_packet(ost.enc_ctx, packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "Audio receive frame failed - %i", ret);
      break;
    }
    RoutePacket(of, ost, packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

// Encodes whole encoder frames while the FIFO holds them; with `all`, the remainder as a short last frame.
void EncodeFromFifo(OutputFile& of, OutputStream& ost, bool all) {
  // An encoder that takes frames of any length reports a frame_size of 0; 1024 is used then.
  const int frameSize = ost.enc_ctx->frame_size > 0 ? ost.enc_ctx->frame_size : 1024;
  const int channels = ost.enc_ctx->ch_layout.nb_channels;
  // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for the
  // next call; with `all` they follow as a third frame.
  while (av_audio_fifo_size(ost.fifo) >= frameSize || (all && av_audio_fifo_size(ost.fifo) > 0)) {
    const int samples = std::min(frameSize, av_audio_fifo_size(ost.fifo));
    std::vector<float*> planes = PlanesFor(channels, samples);
    if (av_audio_fifo_read(ost.fifo, reinterpret_cast<void**>(planes.data()), samples) < samples) return;
    encode_audio_frame(of, ost, planes.data(), samples);
  }
}
}  // namespace

// The frame borrows the caller's planes and owns no buffer, so avcodec_send_frame copies the
// samples and the planes may be reused on return.
void encode_audio_frame(OutputFile& of, OutputStream& ost, float* const* planes, int samples) {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) {
    AvLogMy(nullptr, AV_LOG_ERROR, "out-of-memory in encode_audio_frame()\n");
    return;
  }
  frame->nb_samples = samples;
  frame->format = ost.enc_ctx->sample_fmt;
  frame->sample_rate = ost.enc_ctx->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &ost.enc_ctx->ch_layout);
  const int channels = ost.enc_ctx->ch_layout.nb_channels;
  for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c) {
    frame->data[c] = reinterpret_cast<uint8_t*>(planes[c]);
    frame->linesize[c] = samples * static_cast<int>(sizeof(float));
  }
  frame->extended_data = frame->data;
  // Timestamps count samples: after a frame of 1024 at 0 the next one gets 1024. The count moves
  // on even when sending fails.
  frame->pts = ost.frame_number;
  ost.frame_number += samples;
  const int ret = avcodec_send_frame(ost.enc_ctx, frame);
  av_frame_free(&frame);
  if (ret < 0) {
    AvLogMy(nullptr, AV_LOG_ERROR, "Audio send frame failed - %i", ret);
    return;
  }
  ReceiveAndRoute(of, ost);
}

void do_audio_out(OutputFile& of, OutputStream& ost, const std::uint8_t* pcm, int bytes) {
  if (g_CSwr.m_pSwr == nullptr) {
    LogParent("Error: g_CSwr.m_pSwr == NULL");
    return;
  }
  const int inChannels = g_CSwr.in_channels > 0 ? g_CSwr.in_channels : 1;
  // Samples per channel: 4096 bytes of stereo make 1024. An incomplete sample at the end is
  // dropped by the division.
  const int inSamples = bytes / (2 * inChannels);
  if (inSamples <= 0) return;
  const int outRate = ost.enc_ctx->sample_rate;
  // Room for the input the resampler still holds plus the new samples, rounded up: 1024 samples
  // from 44100 to 48000 Hz with no delay need 1115.
  const int capacity = static_cast<int>(av_rescale_rnd(swr_get_delay(g_CSwr.m_pSwr, g_CSwr.in_rate) + inSamples,
                                                       outRate, g_CSwr.in_rate, AV_ROUND_UP));
  const int channels = ost.enc_ctx->ch_layout.nb_channels;
  std::vector<float*> planes = PlanesFor(channels, capacity);
  const uint8_t* in[1] = {pcm};
  const int converted = swr_convert(g_CSwr.m_pSwr, reinterpret_cast<uint8_t**>(planes.data()), capacity, in, inSamples);
  if (converted < 0 || converted > g_BroadcastParameters.iAudioBitrate) {
    LogParent("swr_convert failed");
    return;
  }
  if (converted == 0) return;
  // The FIFO copies the samples and grows when needed, which frees the shared planes for
  // EncodeFromFifo.
  if (av_audio_fifo_write(ost.fifo, reinterpret_cast<void**>(planes.data()), converted) < converted) {
    LogParent("av_fifo_realloc2() failed");
    return;
  }
  EncodeFromFifo(of, ost, false);
}

void FlushAudioEncoder(OutputFile& of, OutputStream& ost) {
  // The samples left in the FIFO are the recording's last fraction of a frame: keep them.
  EncodeFromFifo(of, ost, true);
  // A null frame starts draining, after which the encoder accepts no more input, so the FIFO has
  // to be emptied first.
  if (avcodec_send_frame(ost.enc_ctx, nullptr) < 0) return;
  ReceiveAndRoute(of, ost);
}
