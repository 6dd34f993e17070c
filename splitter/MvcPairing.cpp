/*
 * Finds both views of a stereoscopic transport stream in one pass over its streams. MVC streams
 * are candidates for the extension, and other H.264 streams of two frame sizes for the base. The
 * result holds both indexes or neither.
 */
#include "splitter/MvcPairing.h"

#include "splitter/lavf_compat.h"

namespace {

bool IsBaseCandidate(const AVStream* st, bool mpegts) {
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_id != AV_CODEC_ID_H264 || lavf_compat::IsMvcStream(st, mpegts)) return false;
  return (par->width == 1920 && par->height == 1080) || (par->width == 1280 && par->height == 720);
}

bool InProgram(const AVFormatContext* ctx, unsigned index) {
  // av_find_program_from_stream takes a non-const context but only reads it.
  return av_find_program_from_stream(const_cast<AVFormatContext*>(ctx), nullptr, static_cast<int>(index)) != nullptr;
}

}  // namespace

MvcPair FindMvcPair(const AVFormatContext* ctx, bool mpegts) {
  if (!mpegts || ctx == nullptr) return {};
  int base = -1, extension = -1, mvcStreams = 0;
  bool baseInProgram = false, tie = false;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (lavf_compat::IsMvcStream(st, mpegts)) {
      // Counted before the extradata check, so a second MVC stream ends the search even when the
      // first had no parameter sets.
      if (++mvcStreams > 1) return {};
      if (st->codecpar->extradata_size > 0) extension = static_cast<int>(i);
    } else if (IsBaseCandidate(st, mpegts)) {
      const bool inProgram = InProgram(ctx, i);
      if (base < 0) {
        base = static_cast<int>(i);
        baseInProgram = inProgram;
      } else if (inProgram != baseInProgram) {
        if (inProgram) base = static_cast<int>(i);
        baseInProgram = true;
        tie = false;
      } else {
        tie = true;
      }
    }
  }
  // A lone MVC stream without extradata leaves extension at -1, so it gives no pair.
  if (tie || base < 0 || extension < 0) return {};
  return {base, extension};
}
