#include "broadcast/Transcode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/EncodeOut.h"
#include "broadcast/InitMpeg.h"
#include "broadcast/IntakeQueues.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/Pipeline.h"
#include "broadcast/QueueReader.h"

namespace {
// Output streams by the time of their last packet, earliest first (video first on equal times).
std::vector<OutputStream*> StreamsByLastDts() {
  std::vector<OutputStream*> order;
  for (auto& ost : output_streams)
    if (!ost->finished) order.push_back(ost.get());
  auto seconds = [](const OutputStream* ost) {
    return ost->last_mux_dts == AV_NOPTS_VALUE ? 0.0
                                               : static_cast<double>(ost->last_mux_dts) * av_q2d(ost->st->time_base);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const OutputStream* a, const OutputStream* b) { return seconds(a) < seconds(b); });
  return order;
}

void ProcessPicture(int inputIndex, const QueuedEntry& entry) {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) {
    LogParent("Cannot alloc av_frame for video");
    return;
  }
  const InputStream& ist = input_streams[inputIndex];
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = ist.par->width;
  frame->height = ist.par->height;
  av_image_fill_arrays(frame->data, frame->linesize, entry.data, AV_PIX_FMT_YUV420P, frame->width, frame->height, 1);
  frame->pts = entry.pts;
  input_streams[inputIndex].next_dts = av_rescale_q(entry.pts, ist.time_base, AVRational{1, 1000000});
  for (auto& ost : output_streams)
    if (ost->source_index == inputIndex && !ost->finished) do_video_out(output_files[ost->file_index], *ost, frame);
  av_frame_free(&frame);
}

void ProcessSound(int inputIndex, const QueuedEntry& entry) {
  InputStream& ist = input_streams[inputIndex];
  const int channels = ist.par->ch_layout.nb_channels > 0 ? ist.par->ch_layout.nb_channels : 1;
  ist.next_dts += av_rescale(entry.size / (2 * channels), 1000000, ist.par->sample_rate);
  for (auto& ost : output_streams)
    if (ost->source_index == inputIndex && !ost->finished)
      do_audio_out(output_files[ost->file_index], *ost, entry.data, entry.size);
}

// One pass: the earliest stream's input is read and encoded. False when the loop must end.
bool RunPass(CQueueReader& reader, std::chrono::milliseconds pacing) {
  const std::vector<OutputStream*> order = StreamsByLastDts();
  if (order.empty()) return false;
  // Once frames are refused the loop takes whatever any stream still has, and ends when nothing is left.
  const bool draining = g_flagDrainInput.load();
  for (OutputStream* ost : order) {
    const bool video = ost->video != nullptr;
    QueuedEntry entry;
    if (!reader.Read(video, &entry)) {
      if (draining) continue;
      // The pacing interval bounds the wait; a frame queued meanwhile ends it at once.
      reader.WaitForInput(pacing);
      return true;
    }
    if (video) ProcessPicture(ost->source_index, entry);
    else ProcessSound(ost->source_index, entry);
    ReleaseIntakeBuffer(entry.data, entry.size);
    return true;
  }
  return false;  // draining, and both queues are empty
}

// The first failure of writing a trailer, or 0.
int FinishOutputs() {
  for (auto& ost : output_streams) {
    if (!ost->encoding_needed) continue;
    OutputFile& of = output_files[ost->file_index];
    if (ost->video) FlushVideoEncoder(of, *ost);
    else FlushAudioEncoder(of, *ost);
  }
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(g_csPipeline);
    for (OutputFile& of : output_files) {
      const int trailer = av_write_trailer(of.ctx);
      if (result == 0 && trailer < 0) result = trailer;
    }
  }
  g_flagMpegRun = false;
  return result;
}

// A recording whose trailer or whose closing failed is no playable file: the host must not take it for one.
void ReportUnfinishedFile(int error) {
  const BroadcastParameters& p = g_BroadcastParameters;
  char text[1024];
  std::snprintf(text, sizeof text, "Error in Broadcast: the file could not be finished (%s): %.*s",
                ErrorText(error).c_str(), static_cast<int>(strnlen(p.szOutputFile, sizeof p.szOutputFile)),
                p.szOutputFile);
  StopBroadcast(text);
}
}  // namespace

int Transcode() {
  const int init = Transcode_init();
  g_flagExitMpegExternal = false;
  g_flagMpegRun = true;
  g_hEventMpegReady.Set();
  if (init < 0) {
    g_flagExit = true;
    g_flagMpegRun = false;
    StopBroadcast("Error in Broadcast: Cannot init Transcode.");
    FreePipeline();
    return -1;
  }
  // Emptied before the start line, so a host that waits for that line knows every later frame is kept.
  ClearVideoAudioBufferLock();
  LogParent("Transcode started!");
  const auto pacing = std::chrono::milliseconds(g_BroadcastParameters.iFPS < 31 ? 30 : 15);
  CQueueReader reader;
  while (!g_flagExitMpegInternal.load() && !g_flagAbortIo.load()) {
    if (!RunPass(reader, pacing)) break;
  }
  const bool finish = !g_flagAbortIo.load();
  const int trailer = finish ? FinishOutputs() : 0;
  g_flagMpegRun = false;
  const int ret = FreePipeline();
  const int failure = trailer < 0 ? trailer : ret;
  if (finish && failure < 0 && g_BroadcastParameters.nMode == MODE_RECORD) ReportUnfinishedFile(failure);
  LogParent("Transcode closed!");
  return ret;
}
