// The default buffer of the running encode pipeline: its output container and encoders.
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/FlvTag.h"
#include "broadcast/Pipeline.h"

std::unique_ptr<FLVSTRUCT> MakeDefaultBuffer() {
  auto buffer = std::make_unique<FLVSTRUCT>();
  // Held for the whole build: the encoder thread may otherwise free the contexts read below.
  std::lock_guard<std::mutex> lock(g_csPipeline);
  if (g_flagExitMpegInternal.load() || output_files.empty()) return buffer;
  FlvHeaderSource source;
  source.durationUs = output_files[0].ctx->duration;
  source.metadata = output_files[0].ctx->metadata;
  for (const auto& ost : output_streams) {
    if (ost->enc_ctx == nullptr) continue;
    if (ost->enc_ctx->codec_type == AVMEDIA_TYPE_VIDEO && source.video == nullptr) {
      source.video = ost->enc_ctx;
      source.videoFrameRate = ost->st->r_frame_rate;
    } else if (ost->enc_ctx->codec_type == AVMEDIA_TYPE_AUDIO && source.audio == nullptr) {
      source.audio = ost->enc_ctx;
    }
  }
  *buffer = FLVSTRUCT(source);
  return buffer;
}
