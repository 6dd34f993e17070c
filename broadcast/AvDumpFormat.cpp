// The output half of a format dump, line by line through the host's log.
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "broadcast/InitMpeg.h"
#include "broadcast/MessageRoute.h"

namespace {
void DumpMetadata(const AVDictionary* metadata, const char* indent) {
  if (metadata == nullptr) return;
  // The loop below skips the language tag, so a dictionary with nothing else would print a bare
  // heading.
  if (av_dict_count(metadata) == 1 && av_dict_get(metadata, "language", nullptr, 0) != nullptr) return;
  AvLogMy(nullptr, AV_LOG_INFO, "%sMetadata:\n", indent);
  const AVDictionaryEntry* tag = nullptr;
  // Handing the previous tag back makes the search continue after it; null ends the walk.
  while ((tag = av_dict_get(metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (std::strcmp(tag->key, "language") == 0) continue;
    // Values are cut at control characters: a carriage return shows as a blank, a line feed starts a line.
    std::string value;
    for (const char* c = tag->value; *c != '\0'; ++c) {
      // Other bytes below 0x20, tabs included, are dropped. Without the unsigned cast, UTF-8 bytes
      // would be negative where char is signed and be dropped too.
      if (*c == '\r') value += ' ';
      else if (*c == '\n') value.append("\n").append(indent).append("                : ");
      else if (static_cast<unsigned char>(*c) >= 0x20) value += *c;
    }
    AvLogMy(nullptr, AV_LOG_INFO, "%s  %-16s: %s\n", indent, tag->key, value.c_str());
  }
}

void DumpStream(const AVFormatContext* oc, int index, unsigned i) {
  const AVStream* st = oc->streams[i];
  char description[256] = "";
  // avcodec_string needs a codec context while the stream has only parameters, so they are copied
  // into a temporary one. If that fails the stream's line is still printed, with an empty
  // description.
  if (AVCodecContext* ctx = avcodec_alloc_context3(nullptr)) {
    if (avcodec_parameters_to_context(ctx, st->codecpar) >= 0) avcodec_string(description, sizeof description, ctx, 1);
    avcodec_free_context(&ctx);
  }
  char rates[128] = "";
  // A zero denominator means the frame rate is unknown. At 30/1 with a time base of 1/1000 this
  // gives "30 fps, 1000 tbn".
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.den != 0)
    std::snprintf(rates, sizeof rates, ", %.4g fps, %.4g tbn", av_q2d(st->avg_frame_rate), 1.0 / av_q2d(st->time_base));
  AvLogMy(nullptr, AV_LOG_INFO, "    Stream #%d:%u: %s%s\n", index, i, description, rates);
  DumpMetadata(st->metadata, "    ");
}
}  // namespace

// Needs an output context, as oformat is read unchecked. The index is only a label in the printed
// lines.
void AvDumpFormat(AVFormatContext* context, int index, const char* url) {
  if (context == nullptr) return;
  AvLogMy(nullptr, AV_LOG_INFO, "%s #%d, %s, %s '%s':\n", "Output", index, context->oformat->name, "to",
          url != nullptr ? url : "");
  DumpMetadata(context->metadata, "  ");
  for (unsigned p = 0; p < context->nb_programs; ++p)
    AvLogMy(nullptr, AV_LOG_INFO, "  Program %d %s\n", context->programs[p]->id, "");
  for (unsigned i = 0; i < context->nb_streams; ++i) DumpStream(context, index, i);
}
