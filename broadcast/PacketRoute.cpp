#include "broadcast/PacketRoute.h"

#include <cstdio>
#include <cstring>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/OutputRtmpQueue.h"
#include "broadcast/Pipeline.h"

namespace {
// One abnormal end per session: a full disk would otherwise raise one for every packet.
std::atomic<bool> g_bRouteFailed{false};
std::atomic<bool> g_bQueueRefused{false};

void FailOnce(const char* text) {
  if (g_bRouteFailed.exchange(true)) return;
  g_flagExitMpegInternal = true;
  g_flagExit = true;
  StopBroadcast(text);
}

// The stream parameters take the encoder's header data when they hold none or less.
bool CopyHeaderData(OutputStream& ost) {
  const AVCodecContext* ctx = ost.enc_ctx;
  AVCodecParameters* par = ost.st->codecpar;
  if (ctx->extradata_size <= 0 || par->extradata_size >= ctx->extradata_size) return true;
  auto* data = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(ctx->extradata_size) + 64));
  if (data == nullptr) return false;
  std::memcpy(data, ctx->extradata, static_cast<size_t>(ctx->extradata_size));
  av_freep(&par->extradata);
  par->extradata = data;
  par->extradata_size = ctx->extradata_size;
  return true;
}
// Broadcast: the packet becomes a tag in the sender's queue. A refusal is reported once and does not stop
// the loop (the host reacts by stopping).
bool QueueTag(OutputFile& of, OutputStream& ost, AVPacket* packet, std::int64_t dts) {
  if (!g_OutputRTMPQueue.AddPacket(of.ctx, packet, ost.enc_ctx->codec_type)) {
    if (!g_bQueueRefused.exchange(true)) StopBroadcast("Error: Cannot add a FLV packet into RTMP queue.");
    return false;
  }
  ost.last_mux_dts = dts;
  return true;
}
}  // namespace

bool RoutePacket(OutputFile& of, OutputStream& ost, AVPacket* packet) {
  if (g_bRouteFailed.load()) return false;
  av_packet_rescale_ts(packet, ost.enc_ctx->time_base, ost.st->time_base);
  packet->stream_index = ost.index;
  g_nSizeOutputFile += packet->size;
  const std::int64_t dts = packet->dts;
  if (g_BroadcastParameters.nMode != MODE_RECORD) return QueueTag(of, ost, packet, dts);
  const int ret = av_write_frame(of.ctx, packet);
  if (ret < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "av_write_frame(): 0x%X", static_cast<unsigned>(ret));
    FailOnce(text);
    return false;
  }
  if (!CopyHeaderData(ost)) {
    FailOnce("write_frame(): no memory");
    return false;
  }
  ost.last_mux_dts = dts;
  return true;
}
