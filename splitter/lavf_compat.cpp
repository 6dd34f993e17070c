/*
 * Answers questions about a stream from libavformat's public fields, its metadata and its side
 * data, holding no state. The functions do not depend on each other. A null stream is taken as an
 * unknown one and gives false, -1, {0, 1} or an empty text.
 */
#include "splitter/lavf_compat.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
}

namespace lavf_compat {

bool ExternalSegmentsSupported() { return false; }
bool ParserTimestampBitSupported() { return false; }

bool IsMvcStream(const AVStream* st, bool mpegts) {
  constexpr std::uint32_t kMvcStreamType = 0x20;
  return mpegts && st && st->codecpar && st->codecpar->codec_id == AV_CODEC_ID_H264 &&
         st->codecpar->codec_tag == kMvcStreamType;
}

bool HasFrames(const AVStream* st) {
  if (st == nullptr || st->codecpar == nullptr) return false;
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) return par->width > 0 && par->height > 0;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) return par->sample_rate > 0;
  return false;
}

// -1 means unknown, which keeps it apart from a real delay of 0.
int VideoDelay(const AVStream* st) { return (st && st->codecpar) ? st->codecpar->video_delay : -1; }

bool IsVfwFourccTrack(const AVStream* st) { return st && st->codecpar && st->codecpar->codec_tag != 0; }

AVRational TimingFrameRate(const AVStream* st) {
  if (st == nullptr) return {0, 1};
  // Requiring both parts to be positive skips unset rates and zero denominators.
  if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return st->r_frame_rate;
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
  return {0, 1};
}

std::string RotationText(const AVStream* st) {
  if (st == nullptr) return {};
  if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "rotate", nullptr, 0); tag && tag->value[0])
    return tag->value;
  size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The rotation is read from a matrix of nine 32-bit values, so a block under 36 bytes would be
  // read past its end.
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return {};
  // The matrix gives the counter-clockwise angle that corrects the picture; the tag states the clockwise one.
  const double ccw = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  // A degenerate matrix yields NaN, which lround cannot convert.
  if (std::isnan(ccw)) return {};
  // The remainder keeps its sign in C++: a ccw of 90 gives -90, then 270 below; a ccw of -90 gives
  // 90 directly.
  long degrees = std::lround(-ccw) % 360;
  if (degrees < 0) degrees += 360;
  if (degrees == 0) return {};
  return std::to_string(degrees);
}

int MvcStereoOrder(const char* stereoMode) {
  if (stereoMode == nullptr) return 0;
  if (!std::strcmp(stereoMode, "mvc_lr") || !std::strcmp(stereoMode, "block_lr")) return 1;
  if (!std::strcmp(stereoMode, "mvc_rl") || !std::strcmp(stereoMode, "block_rl")) return 2;
  return 0;
}

}  // namespace lavf_compat
