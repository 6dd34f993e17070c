/*
 * Picks the record to play first from each of the demuxer's video, audio and subtitle lists. For
 * video and audio a stream flagged default wins outright; otherwise the list is walked and a later
 * record takes over only when the comparison favours it, so ties stay with the earlier one.
 * Subtitles follow the ordered selectors instead, and the first record that passes wins. The
 * results point into the caller's lists, which must outlive them.
 */
#include "splitter/StreamSelection.h"

#include "splitter/Languages.h"
#include "splitter/lavf_compat.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using stream = CBaseDemuxer::stream;

// Negative pids mark pseudo streams and have no library stream. They and out-of-range pids give
// null, which the helpers below accept as "nothing known".
const AVStream* Lib(const AVFormatContext* ctx, const stream& s) {
  if (ctx == nullptr || s.pid < 0 || static_cast<unsigned>(s.pid) >= ctx->nb_streams) return nullptr;
  return ctx->streams[s.pid];
}

bool IsImpaired(const AVStream* st) {
  return st && (st->disposition & (AV_DISPOSITION_HEARING_IMPAIRED | AV_DISPOSITION_VISUAL_IMPAIRED));
}

bool IsDefault(const AVStream* st) { return st && (st->disposition & AV_DISPOSITION_DEFAULT); }

bool VideoReplaces(const AVStream* cand, const AVStream* later, bool rm) {
  if (!cand || !later) return false;
  const AVCodecParameters* c = cand->codecpar;
  const AVCodecParameters* l = later->codecpar;
  if (c->codec_id == AV_CODEC_ID_NONE && l->codec_id != AV_CODEC_ID_NONE) return true;
  // The later stream is tested first, so when neither has frames the current choice stays.
  if (rm && !lavf_compat::HasFrames(later)) return false;
  if (rm && !lavf_compat::HasFrames(cand)) return true;
  // Widened before multiplying, so large dimensions cannot overflow an int. 1920x1080 (2073600)
  // replaces 1280x720 (921600).
  const long long cs = static_cast<long long>(c->width) * c->height;
  const long long ls = static_cast<long long>(l->width) * l->height;
  if (ls > cs) return true;
  return rm && ls == cs && c->bit_rate != 0 && l->bit_rate != 0 && l->bit_rate > c->bit_rate;
}

bool AudioReplaces(const AVStream* best, const AVStream* c, bool rm, const AudioChoicePrefs& prefs) {
  if (!best || !c) return false;
  if (rm) {
    if (!lavf_compat::HasFrames(c)) return false;
    if (!lavf_compat::HasFrames(best)) return true;
  }
  // Quality counts only between two streams of the same kind; an impaired and an ordinary track
  // are told apart by the preference at the end.
  if (IsImpaired(best) == IsImpaired(c)) {
    if (!prefs.preferHighQuality) return false;
    const int cb = best->codecpar->ch_layout.nb_channels;
    const int cc = c->codecpar->ch_layout.nb_channels;
    // Channel count outranks the codec: six lossy channels beat two lossless ones.
    if (cc != cb) return cc > cb;
    return AudioQualityRank(c->codecpar) > AudioQualityRank(best->codecpar);
  }
  return prefs.impairedAudio ? IsImpaired(c) : IsImpaired(best);
}

bool SubtitlePasses(const AVFormatContext* ctx, const stream& s, const SubtitleSelector& sel,
                    const std::string& audioLanguage) {
  if (s.pid == NO_SUBTITLE_PID) return false;
  if (!sel.trackNameMatch.empty() && s.trackName.find(sel.trackNameMatch) == std::string::npos) return false;
  // The forced pseudo stream has no library stream to inspect, so it answers to flag 0x80 and is
  // matched against the audio language.
  if (s.pid == FORCED_SUBTITLE_PID)
    return (sel.flags == 0 || (sel.flags & 0x80)) &&
           (sel.subtitleLanguage == "*" || sel.subtitleLanguage == audioLanguage);
  const AVStream* st = Lib(ctx, s);
  if (sel.flags != 0) {
    const int d = st ? st->disposition : 0;
    // One matching flag is enough. 0x1C1 joins the default, forced and both impaired dispositions,
    // so 0x4 accepts a stream with none of them.
    const bool hit = ((sel.flags & 0x1) && (d & AV_DISPOSITION_DEFAULT)) ||
                     ((sel.flags & 0x2) && (d & AV_DISPOSITION_FORCED)) || ((sel.flags & 0x8) && IsImpaired(st)) ||
                     ((sel.flags & 0x8000) && st && st->codecpar->codec_id == AV_CODEC_ID_HDMV_PGS_SUBTITLE) ||
                     ((sel.flags & 0x4) && !(d & 0x1C1));
    if (!hit) return false;
  }
  return sel.subtitleLanguage == "*" || sel.subtitleLanguage == s.language;
}

}  // namespace

int AudioQualityRank(const AVCodecParameters* par) {
  if (par->codec_id == AV_CODEC_ID_S302M && par->codec_tag != 0xFFFFFFFF) return -1;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
  // A codec without a descriptor counts as neither lossless nor lossy and is ranked by the switch
  // below.
  const int props = desc ? desc->props : 0;
  const bool lossless = props & AV_CODEC_PROP_LOSSLESS;
  const bool lossy = props & AV_CODEC_PROP_LOSSY;
  if (lossless && !lossy) return 10;
  // Codecs that can be either need the profile. The exact DTS values are tested before the range,
  // and what is below 30, negative values included, ranks 7.
  if (lossless && lossy) {
    if (par->codec_id != AV_CODEC_ID_DTS) return 8;
    if (par->profile == 60) return 10;
    if (par->profile == 50) return 9;
    if (par->profile == 70) return 6;
    return par->profile < 30 ? 7 : 8;
  }
  if (par->codec_tag == 0xFFFE) return 10;
  switch (par->codec_id) {
    case AV_CODEC_ID_EAC3: return 7;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_AAC_LATM: return 5;
    case AV_CODEC_ID_MP3: return 3;
    default: return 0;
  }
}

const stream* ChooseVideoStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& videos, bool rm) {
  if (videos.empty()) return nullptr;
  for (const stream& s : videos)
    if (IsDefault(Lib(ctx, s))) return &s;
  const stream* best = &videos.front();
  for (const stream& s : videos)
    if (&s != best && VideoReplaces(Lib(ctx, *best), Lib(ctx, s), rm)) best = &s;
  return best;
}

const stream* ChooseAudioStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& audios,
                                const std::list<std::string>& languages, bool rm, const AudioChoicePrefs& prefs) {
  if (audios.empty()) return nullptr;
  std::vector<const stream*> candidates;
  for (const std::string& language : languages) {
    const std::string code = NormalizeLanguage(language);
    for (const stream& s : audios)
      if (s.language == code) candidates.push_back(&s);
    // Languages are in order of preference: the first one with a match settles the candidates and
    // later ones are not looked at.
    if (!candidates.empty()) break;
  }
  if (candidates.empty())
    for (const stream& s : audios) candidates.push_back(&s);
  // Only candidates are asked, so a default track in another language does not beat a preferred
  // language.
  for (const stream* s : candidates)
    if (IsDefault(Lib(ctx, *s))) return s;
  const stream* best = candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i)
    if (AudioReplaces(Lib(ctx, *best), Lib(ctx, *candidates[i]), rm, prefs)) best = candidates[i];
  return best;
}

const stream* ChooseSubtitleStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& subs,
                                   const std::list<SubtitleSelector>& selectors, const std::string& audioLanguage) {
  // Selector order outranks stream order: a late stream matching the first selector beats an early
  // one matching the second.
  for (const SubtitleSelector& sel : selectors) {
    if (sel.audioLanguage != "*" && sel.audioLanguage != audioLanguage) continue;
    // Ends the search, so selectors after "off" have no effect and the "No subtitles" record is
    // returned if the list has one.
    if (sel.subtitleLanguage == "off") break;
    for (const stream& s : subs)
      if (SubtitlePasses(ctx, s, sel, audioLanguage)) return &s;
  }
  for (const stream& s : subs)
    if (s.pid == NO_SUBTITLE_PID) return &s;
  return nullptr;
}
