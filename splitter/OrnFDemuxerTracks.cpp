// COrnFDemuxer, ITrackInfo: the stream lists as track records for players.
#include <cstring>

#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/StreamDescription.h"

namespace {

// Empty text gives a null BSTR instead of an empty one; other text is a fresh allocation the
// caller frees with SysFreeString.
BSTR MakeBstr(const std::string& text) { return text.empty() ? nullptr : SysAllocString(Utf8ToUtf16(text).c_str()); }

}  // namespace

// The index counts through the lists one after another, each list's size being taken off until the
// rest falls inside one. With one video and two audio streams, track 2 becomes 2 - 1 = 1, the
// second audio stream. The type is written only on success, so callers must test the pointer
// before they read it.
const CBaseDemuxer::stream* COrnFDemuxer::TrackRecord(UINT track, StreamType* type) const {
  if (!m_avFormat) return nullptr;
  for (int t = video; t < unknown; ++t) {
    if (track < m_streams[t].size()) {
      *type = static_cast<StreamType>(t);
      return &m_streams[t][track];
    }
    track -= static_cast<UINT>(m_streams[t].size());
  }
  return nullptr;
}

UINT COrnFDemuxer::GetTrackCount() {
  if (!m_avFormat) return 0;
  return static_cast<UINT>(m_streams[video].size() + m_streams[audio].size() + m_streams[subtitle].size());
}

BOOL COrnFDemuxer::GetTrackInfo(UINT aTrackIdx, TrackElement* out) {
  StreamType type;
  const stream* s = out ? TrackRecord(aTrackIdx, &type) : nullptr;
  // The "no subtitles" entry takes an index and is counted by GetTrackCount, but has no record to
  // give.
  if (!s || s->pid == NO_SUBTITLE_PID) return FALSE;
  std::memset(out, 0, sizeof *out);
  out->Size = sizeof *out;
  // Indexed by the stream type, so a further type in the lists needs an entry here.
  static const std::uint8_t kTypes[] = {1, 2, 17};
  out->Type = kTypes[type];
  // This entry stands for no single library stream, so it is answered before its pid could be used
  // as an index.
  if (s->pid == FORCED_SUBTITLE_PID) {
    out->FlagForced = 1;
    std::memcpy(out->Language, "und", 4);
    return TRUE;
  }
  const AVStream* st = m_avFormat->streams[s->pid];
  out->FlagDefault = (st->disposition & AV_DISPOSITION_DEFAULT) ? 1 : 0;
  out->FlagForced = static_cast<std::uint32_t>(st->disposition & AV_DISPOSITION_FORCED);
  // At most three characters are copied; the memset above supplies the terminator.
  std::strncpy(out->Language, s->language.c_str(), 3);
  return TRUE;
}

BOOL COrnFDemuxer::GetTrackExtendedInfo(UINT aTrackIdx, void* out) {
  StreamType type;
  const stream* s = out ? TrackRecord(aTrackIdx, &type) : nullptr;
  // A negative pid marks an entry without a library stream and must not reach the streams array.
  if (!s || s->pid < 0) return FALSE;
  const AVCodecParameters* par = m_avFormat->streams[s->pid]->codecpar;
  if (type == video) {
    TrackExtendedInfoVideo v{};
    v.Size = sizeof v;
    v.PixelWidth = v.DisplayWidth = static_cast<std::uint32_t>(par->width);
    v.PixelHeight = v.DisplayHeight = static_cast<std::uint32_t>(par->height);
    std::memcpy(out, &v, sizeof v);
  } else if (type == audio) {
    TrackExtendedInfoAudio a{};
    a.Size = sizeof a;
    a.SamplingFreq = a.OutputSamplingFrequency = static_cast<float>(par->sample_rate);
    a.Channels = static_cast<std::uint32_t>(par->ch_layout.nb_channels);
    a.BitDepth = static_cast<std::uint32_t>(par->bits_per_coded_sample);
    std::memcpy(out, &a, sizeof a);
  }
  return TRUE;
}

BSTR COrnFDemuxer::GetTrackName(UINT aTrackIdx) {
  StreamType type;
  const stream* s = TrackRecord(aTrackIdx, &type);
  return s ? MakeBstr(s->trackName) : nullptr;
}

BSTR COrnFDemuxer::GetTrackCodecName(UINT aTrackIdx) {
  StreamType type;
  const stream* s = TrackRecord(aTrackIdx, &type);
  if (!s || s->pid < 0) return nullptr;
  return MakeBstr(GetCodecText(m_avFormat->streams[s->pid]->codecpar));
}
