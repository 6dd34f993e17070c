// do_video_out: one picture of the queue through the H.264 encoder into the output.
#include <cmath>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/CpuLoading.h"
#include "broadcast/EncodeOut.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/PacketRoute.h"
#include "broadcast/Pipeline.h"

namespace {
// How many encoder frames this picture stands for: its time against the frames already sent.
std::int64_t FrameCount(const OutputFile& of, OutputStream& ost, const AVFrame* frame) {
  const double delta = static_cast<double>(frame->pts - ost.frame_number);
  const int flags = of.ctx->oformat->flags;
  std::int64_t n = 1;
  if ((flags & AVFMT_NOTIMESTAMPS) != 0) {
    ost.frame_number = frame->pts;
  } else if ((flags & AVFMT_VARIABLE_FPS) != 0) {
    if (delta <= -0.6) n = 0;
    else if (delta > 0.6) ost.frame_number = frame->pts;
  } else {
    if (delta < -1.1) n = 0;
    else if (delta > 1.1) n = std::llround(delta);
  }
  if (n > ost.max_frames - ost.frame_number) n = ost.max_frames - ost.frame_number;
  if (n > 1) AvLogMy(nullptr, AV_LOG_INFO, "*** %d dup!\n", static_cast<int>(n - 1));
  if (n == 0) AvLogMy(nullptr, AV_LOG_INFO, "*** drop!\n");
  return n;
}

bool ReceiveAndRoute(OutputFile& of, OutputStream& ost, const char* failure) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  bool ok = true;
  for (;;) {
    const int ret = ost.video->ReceivePacket(packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "%s", failure);
      ok = false;
      break;
    }
    RoutePacket(of, ost, packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return ok;
}

// Once every iFPS + 2 pictures in a recording: a saturated machine is reported to the host.
void RecordCpuCheck() {
  if (g_BroadcastParameters.nMode != MODE_RECORD) return;
  if (g_nCountCPULoadingForRecord > g_BroadcastParameters.iFPS) {
    g_nCountCPULoadingForRecord = 0;
    const int load = ReadCpuLoading();
    if (load > 90) CallIndicator(g_BigCPULoadingIndicator, load);
  } else {
    ++g_nCountCPULoadingForRecord;
  }
}
}  // namespace

void do_video_out(OutputFile& of, OutputStream& ost, AVFrame* frame) {
  const std::int64_t n = FrameCount(of, ost, frame);
  if (n <= 0) return;
  // Queue entries always carry the session's frame size and planar format, which is the encoder's.
  for (std::int64_t i = 0; i < n; ++i) {
    frame->pts = ost.frame_number;
    if (ost.video->SendFrame(frame) < 0) {
      AvLogMy(nullptr, AV_LOG_ERROR, "Video send frame failed\n");
      return;
    }
    ++ost.frame_number;
    if (!ReceiveAndRoute(of, ost, "Video receive frame failed\n")) return;
  }
  RecordCpuCheck();
}

void FlushVideoEncoder(OutputFile& of, OutputStream& ost) {
  if (ost.video->SendFrame(nullptr) < 0) return;
  ReceiveAndRoute(of, ost, "Video receive frame failed\n");
}
