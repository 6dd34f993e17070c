/*
 * Turns a stream's codec parameters, metadata and marks into display text. GetStreamDescription
 * sets the order: a kind letter, title or language, the codec text with its video or audio
 * details, then the flags. Each detail helper returns either nothing or text that brings its own
 * leading separator, so the parts can be joined without checking which of them are present.
 * Nothing is kept between calls.
 */
#include "splitter/StreamDescription.h"

#include <cstdio>
#include <cstring>

#include "splitter/Languages.h"
#include "splitter/lavf_compat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kLevelUnknown = -99;  // FF_LEVEL_UNKNOWN
constexpr int kProfileDtsHdMa = 60;
constexpr int kProfileH264StereoHigh = 128;

// Changes only A to Z, independent of the locale, so bytes of multi-byte characters stay intact.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Short names that take precedence over the library's own, such as "mpeg2" for "mpeg2video". Null
// sends GetCodecText on to the library's tables.
const char* TableCodecName(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264: return "h264";
    case AV_CODEC_ID_VC1: return "vc-1";
    case AV_CODEC_ID_MPEG2VIDEO: return "mpeg2";
    case AV_CODEC_ID_DTS: return "dts";
    case AV_CODEC_ID_AAC_LATM: return "aac (latm)";
    case AV_CODEC_ID_TEXT: return "txt";
    case AV_CODEC_ID_MOV_TEXT: return "tx3g";
    case AV_CODEC_ID_SUBRIP: return "srt";
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return "pgs";
    case AV_CODEC_ID_DVD_SUBTITLE: return "vobsub";
    case AV_CODEC_ID_DVB_SUBTITLE: return "dvbsub";
    case AV_CODEC_ID_SSA: return "ssa/ass";
    case AV_CODEC_ID_XSUB: return "xsub";
    default: return nullptr;
  }
}

// The library returns null for a profile it cannot name; that becomes an empty string, which
// callers test for.
std::string ProfileName(const AVCodecParameters* par) {
  const char* name = avcodec_profile_name(par->codec_id, par->profile);
  return name ? LowerAscii(name) : std::string();
}

std::string Format(const char* fmt, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

bool IsLosslessOrPcm(const AVCodecParameters* par) {
  const AVCodecID id = par->codec_id;
  // Relies on the library's enumeration order: the PCM codecs form one run that ends where the
  // ADPCM ones begin.
  if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) return true;
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_MLP:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MP4ALS: return true;
    // DTS is lossless only in its HD Master Audio profile; the other profiles get no sample format
    // in the text.
    case AV_CODEC_ID_DTS: return par->profile == kProfileDtsHdMa;
    default: return false;
  }
}

// ", fp32", ", s16", ", s24" (the raw depth of 32-bit integer samples that have one); empty without a size.
std::string SampleFormatText(const AVCodecParameters* par) {
  const auto fmt = static_cast<AVSampleFormat>(par->format);
  const bool isFloat = fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_DBL ||
                       fmt == AV_SAMPLE_FMT_DBLP;
  const bool is32 = fmt == AV_SAMPLE_FMT_S32 || fmt == AV_SAMPLE_FMT_S32P;
  // 24-bit audio is decoded into 32-bit integers, so the raw depth is preferred there: S32 with 24
  // raw bits gives ", s24", without a raw depth ", s32". An unknown format has 0 bytes per sample
  // and yields no text.
  const int bits = (is32 && par->bits_per_raw_sample > 0) ? par->bits_per_raw_sample
                                                          : 8 * av_get_bytes_per_sample(fmt);
  if (bits == 0) return {};
  return (isFloat ? ", fp" : ", s") + std::to_string(bits);
}

// Division drops the remainder: 1411200 gives ", 1411 kb/s". Zero or negative rates give no text.
std::string BitRateText(int64_t bitRate) {
  return bitRate > 0 ? ", " + std::to_string(bitRate / 1000) + " kb/s" : std::string();
}

std::string VideoDetails(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  std::string text;
  // For video the format field holds a pixel format; an unset one has no name and is left out.
  if (const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format))) text += ", " + std::string(pix);
  if (par->width) text += ", " + std::to_string(par->width) + "x" + std::to_string(par->height);
  text += BitRateText(par->bit_rate);
  if (par->codec_id == AV_CODEC_ID_H264 && par->profile == kProfileH264StereoHigh) {
    const AVDictionaryEntry* mode = av_dict_get(st->metadata, "stereo_mode", nullptr, 0);
    // The lookup may find no entry, in which case the order is asked for with null. Results other
    // than 1 and 2 add nothing.
    const int order = lavf_compat::MvcStereoOrder(mode ? mode->value : nullptr);
    if (order == 1) text += ", lr";
    if (order == 2) text += ", rl";
  }
  return text;
}

std::string AudioDetails(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  std::string text;
  if (par->sample_rate) text += ", " + std::to_string(par->sample_rate) + " Hz";
  const int channels = par->ch_layout.nb_channels;
  if (channels) {
    char layout[128] = "";
    // A negative result is an error, and then the layout is left out while the other details stay.
    if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) text += ", " + std::string(layout);
  }
  if (IsLosslessOrPcm(par)) text += SampleFormatText(par);
  int64_t bitRate = par->bit_rate;
  // Without a stated rate it is computed for codecs with a fixed sample size: 16 bits * 48000 Hz *
  // 2 channels = 1536000, shown as "1536 kb/s". Other codecs report 0 bits, so no rate appears.
  // The cast comes first so that the product is formed in 64 bits.
  if (bitRate == 0) bitRate = static_cast<int64_t>(av_get_bits_per_sample(par->codec_id)) * par->sample_rate * channels;
  return text + BitRateText(bitRate);
}

std::string FlagsText(int disposition, const StreamMarks& marks) {
  std::string flags;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    // The first flag opens the bracket and later ones add a comma, so default plus forced gives "
    // [default, forced]"; the bracket is closed only if one was opened.
    flags += flags.empty() ? " [" : ", ";
    flags += name;
  };
  add(disposition & AV_DISPOSITION_DEFAULT, "default");
  add(disposition & AV_DISPOSITION_FORCED, "forced");
  add(disposition & AV_DISPOSITION_HEARING_IMPAIRED, "hearing impaired");
  add(disposition & AV_DISPOSITION_VISUAL_IMPAIRED, "visual impaired");
  add(marks.core, "sub");
  add(marks.secondary, "secondary");
  return flags.empty() ? flags : flags + "]";
}

}  // namespace

// Tries the codec's special form first, then the local table, the library's descriptor, a
// decoder's name, and at last the raw tag. A special case that finds no profile breaks out of the
// switch and takes the general path, so H.264 without a profile is plain "h264".
std::string GetCodecText(const AVCodecParameters* par) {
  const std::string profile = ProfileName(par);
  switch (par->codec_id) {
    case AV_CODEC_ID_DTS:
      // Tested before the profile, so this tag decides the text even when a profile is known.
      if (par->codec_tag == 0xA2) return "dts express";
      if (!profile.empty()) return profile;
      break;
    case AV_CODEC_ID_H264:
      if (!profile.empty()) {
        std::string text = "h264 " + profile;
        // H.264 levels are stored times ten: 41 becomes " L4.1". Zero, unknown and values from
        // 1000 up are left out.
        if (par->level != 0 && par->level != kLevelUnknown && par->level < 1000)
          text += Format(" L%.1f", par->level / 10.0);
        return text;
      }
      break;
    case AV_CODEC_ID_VC1:
      if (!profile.empty())
        return "vc-1 " + profile + (par->level != kLevelUnknown ? " L" + std::to_string(par->level) : "");
      break;
    case AV_CODEC_ID_JPEG2000:
      if (!profile.empty()) return profile;
      break;
    default: break;
  }
  const char* name = TableCodecName(par->codec_id);
  if (name == nullptr) {
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id)) name = desc->name;
  }
  if (name == nullptr) {
    if (const AVCodec* decoder = avcodec_find_decoder(par->codec_id)) name = decoder->name;
  }
  if (name != nullptr) return profile.empty() ? std::string(name) : std::string(name) + " " + profile;
  char fourcc[AV_FOURCC_MAX_STRING_SIZE] = "";
  av_fourcc_make_string(fourcc, par->codec_tag);
  char hex[16];
  // The hex form keeps the tag legible when its bytes are not printable; short tags are padded to
  // four digits, so 0xA2 reads 0x00A2.
  std::snprintf(hex, sizeof hex, "0x%04X", par->codec_tag);
  return std::string(fourcc) + " / " + hex;
}

std::string GetStreamTrackName(const AVStream* st) {
  // An empty title counts as none, so the handler name still gets its chance.
  if (const AVDictionaryEntry* title = av_dict_get(st->metadata, "title", nullptr, 0); title && title->value[0])
    return title->value;
  const AVDictionaryEntry* handler = av_dict_get(st->metadata, "handler_name", nullptr, 0);
  if (handler == nullptr || handler->value[0] == 0) return {};
  // Names that muxing tools write into every track they make: they say nothing about the track.
  for (const char* defaultName : {"GPAC ISO Video Handler", "VideoHandler", "GPAC ISO Audio Handler",
                                  "GPAC Streaming Text Handler", "SoundHandler", "SubtitleHandler"})
    if (std::strcmp(handler->value, defaultName) == 0) return {};
  return handler->value;
}

std::string GetStreamDescription(const AVStream* st, const StreamMarks& marks) {
  const AVCodecParameters* par = st->codecpar;
  std::string text;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: text = "V: "; break;
    case AVMEDIA_TYPE_AUDIO: text = "A: "; break;
    case AVMEDIA_TYPE_SUBTITLE: text = "S: "; break;
    default: return "Unknown: Stream #" + std::to_string(st->index);
  }
  std::string language;
  // Only the first three characters are compared, so any value that begins with "und" counts as no
  // language.
  if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
      lang && std::strncmp(lang->value, "und", 3) != 0)
    language = lang->value;
  const std::string title = GetStreamTrackName(st);
  // The codec text is put in parentheses only when a title or language stands before it: "S: srt",
  // but "S: Main (srt)".
  bool parenthesis = true;
  if (!title.empty()) {
    text += title + (language.empty() ? " (" : " [" + language + "] (");
  } else if (!language.empty()) {
    const std::string name = LanguageName(language);
    // A code without a known name stands in for the name, so it appears twice, as in "xyz [xyz]
    // (".
    text += (name.empty() ? language : name) + " [" + language + "] (";
  } else {
    parenthesis = false;
  }
  text += GetCodecText(par);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) text += VideoDetails(st);
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) text += AudioDetails(st);
  if (parenthesis) text += ")";
  return text + FlagsText(st->disposition, marks);
}
