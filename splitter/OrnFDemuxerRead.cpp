// COrnFDemuxer, the demux thread's half: packets with their times and handling bits, seeking and the
// discard levels that follow the active streams.
#include "splitter/OrnFDemuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "splitter/MediaFormatBlocks.h"
#include "splitter/MaybeLock.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/NewExtradata.h"
#include "splitter/ParamChange.h"
#include "splitter/SequenceFormat.h"
#include "splitter/SplitterGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

bool StartsWithStartCode(const AVPacket* pkt) {
  return pkt->size >= 4 && pkt->data[0] == 0 && pkt->data[1] == 0 && pkt->data[2] == 0 && pkt->data[3] == 1;
}

bool IsPlanarPcm(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_S16LE_PLANAR || id == AV_CODEC_ID_PCM_S16BE_PLANAR ||
         id == AV_CODEC_ID_PCM_S24LE_PLANAR || id == AV_CODEC_ID_PCM_S32LE_PLANAR;
}

}  // namespace

// offset INVALID_TIME: relative to the container's start; 0: as it stands; other: minus that many units.
REFERENCE_TIME COrnFDemuxer::ConvertToRefTime(std::int64_t ts, AVRational tb, std::int64_t offset) const {
  if (ts == Packet::INVALID_TIME || tb.num <= 0 || tb.den <= 0) return Packet::INVALID_TIME;
  if (offset == Packet::INVALID_TIME) {
    if (m_avFormat && m_avFormat->start_time != AV_NOPTS_VALUE)
      ts -= av_rescale(m_avFormat->start_time, tb.den, static_cast<std::int64_t>(tb.num) * 1000000);
  } else {
    ts -= offset;
  }
  return av_rescale(ts, static_cast<std::int64_t>(tb.num) * 10000000, tb.den);
}

std::int64_t COrnFDemuxer::ConvertFromRefTime(REFERENCE_TIME rt, AVRational tb) const {
  if (rt == Packet::INVALID_TIME || tb.num <= 0 || tb.den <= 0) return Packet::INVALID_TIME;
  std::int64_t ts = av_rescale(rt, tb.den, static_cast<std::int64_t>(tb.num) * 10000000);
  if (m_avFormat && m_avFormat->start_time != AV_NOPTS_VALUE)
    ts += av_rescale(m_avFormat->start_time, tb.den, static_cast<std::int64_t>(tb.num) * 1000000);
  return ts;
}

REFERENCE_TIME COrnFDemuxer::GetDuration() const {
  if (!m_avFormat || m_avFormat->duration == AV_NOPTS_VALUE || m_avFormat->duration < 0) return -1;
  // The microseconds come from the file's header: a length that 100 ns units cannot hold is no length the
  // file really has, so it is reported as unknown.
  if (m_avFormat->duration > std::numeric_limits<REFERENCE_TIME>::max() / 10) return -1;
  return m_avFormat->duration * 10;
}

// The forced subtitle follows the audio: a PGS stream in the audio's language, else any PGS stream; the
// pseudo record then speaks the audio's language.
HRESULT COrnFDemuxer::UpdateForcedSubtitle(int audioPid) {
  if (!m_avFormat || audioPid < 0 || static_cast<unsigned>(audioPid) >= m_avFormat->nb_streams) return E_UNEXPECTED;
  const stream* audioRecord = nullptr;
  for (const stream& s : m_streams[audio])
    if (s.pid == audioPid) audioRecord = &s;
  if (!audioRecord) return E_FAIL;
  const stream* found = SelectSubtitleStream({{"*", audioRecord->language, "", 0x8000}, {"*", "*", "", 0x8000}},
                                             audioRecord->language);
  // The choice falls back to "No subtitles", which is no stream to force.
  if (!found || found->pid < 0) return S_FALSE;
  m_nForcedSubStream = found->pid;
  for (stream& s : m_streams[subtitle]) {
    if (s.pid != FORCED_SUBTITLE_PID) continue;
    s.language = audioRecord->language;
    s.lcid = audioRecord->lcid;
    auto& types = s.streamInfo->mtypes;
    if (types.empty() || types[0].cbFormat < sizeof(SubtitleInfoBlock) || !types[0].pbFormat) break;
    AM_MEDIA_TYPE relabelled = DuplicateMediaType(types[0]);
    if (!relabelled.pbFormat) break;
    auto* info = reinterpret_cast<SubtitleInfoBlock*>(relabelled.pbFormat);
    std::memset(info->IsoLang, 0, sizeof info->IsoLang);
    std::memcpy(info->IsoLang, audioRecord->language.c_str(), std::min<size_t>(3, audioRecord->language.size()));
    ClearMediaTypes(types);
    types.push_back(relabelled);
  }
  return S_OK;
}

HRESULT COrnFDemuxer::SetActiveStream(StreamType type, int pid) {
  // The relabelling frees and replaces the forced record's types: under the lock its readers take.
  CMaybeLock lock(m_pLock);
  if (type == audio) UpdateForcedSubtitle(pid);
  const HRESULT hr = CBaseDemuxer::SetActiveStream(type, pid);
  if (SUCCEEDED(hr) && type == subtitle && pid == FORCED_SUBTITLE_PID && m_nForcedSubStream < 0) {
    const SubtitleSelector anyPgs{"*", "*", "", 0x8000};
    const stream* s = SelectSubtitleStream({anyPgs}, "");
    // "No subtitles" is what the choice falls back to, not a stream to read.
    if (s && s->pid >= 0) m_nForcedSubStream = s->pid;
  }
  if (SUCCEEDED(hr)) m_bDiscardPending = true;
  return hr;
}

// The TrueHD stream a playing AC-3 core shares its PID with: the first stream of that PID, read with the
// core so that the reader keeps assembling the PID's packets. -1 when the active audio is no core.
int COrnFDemuxer::CoreCarrierStream() const {
  const int core = m_activeStreams[audio];
  if (!m_bMPEGTS || !IsCoreStream(core)) return -1;
  for (unsigned i = 0; i < m_avFormat->nb_streams; ++i)
    if (m_avFormat->streams[i]->id == m_avFormat->streams[core]->id) return static_cast<int>(i);
  return -1;
}

// Runs on the demux thread, so the library's stream array is not changed under a read.
void COrnFDemuxer::ApplyDiscardLevels() {
  const int carrier = CoreCarrierStream();
  for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
    const int pid = static_cast<int>(i);
    const bool active = pid == m_activeStreams[video] || pid == m_activeStreams[audio] ||
                        pid == m_activeStreams[subtitle] || pid == carrier ||
                        (m_activeStreams[subtitle] == FORCED_SUBTITLE_PID && pid == m_nForcedSubStream) ||
                        Wanted(pid, false);
    m_avFormat->streams[i]->discard = active ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

HRESULT COrnFDemuxer::GetNextPacket(Packet** ppPacket) {
  if (!ppPacket) return E_POINTER;
  *ppPacket = nullptr;
  if (!m_avFormat) return E_FAIL;
  if (m_bDiscardPending.exchange(false)) ApplyDiscardLevels();
  if (m_avFormat->pb) m_avFormat->pb->eof_reached = 0;
  // One packet serves every read: its payload moves on into the Packet, and whatever is left (a skipped
  // packet, a failed read) is dropped when this call returns.
  if (!m_readPacket && !(m_readPacket = av_packet_alloc())) return E_OUTOFMEMORY;
  AVPacket* pkt = m_readPacket;
  const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unrefOnReturn(pkt, &av_packet_unref);
  int ret;
  {
    std::lock_guard guard(m_readLock);
    ret = av_read_frame(m_avFormat, pkt);
  }
  if (ret == AVERROR(EAGAIN) || ret == AVERROR(EINTR)) return S_FALSE;
  if (ret < 0) return E_FAIL;
  if (pkt->size <= 0 || pkt->stream_index < 0 || static_cast<unsigned>(pkt->stream_index) >= m_avFormat->nb_streams) {
    const bool more = m_avFormat->pb && !avio_feof(m_avFormat->pb);
    return more ? S_FALSE : E_FAIL;
  }
  const int index = pkt->stream_index;
  const bool forced = m_activeStreams[subtitle] == FORCED_SUBTITLE_PID && index == m_nForcedSubStream;
  if (!Wanted(index, forced)) return S_FALSE;
  Packet* p = new (std::nothrow) Packet;
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = FillPacket(pkt, p);
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  if (forced) {
    p->dwFlags &= ~PACKET_FLAG_BYPASS_PARSER;
    p->dwFlags |= PACKET_FLAG_FORCED_SUBTITLE;
  }
  if (m_bMVC && (index == m_nMVCBaseStream || index == m_nMVCExtensionStream)) {
    const HRESULT joined = JoinViews(p, &p);
    if (joined != S_OK) return joined;
  }
  const bool libraryChanged = m_avFormat->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED;
  m_avFormat->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
  if (UpdateIcyTitle() || libraryChanged) RefreshMetadataSnapshot();
  *ppPacket = p;
  return S_OK;
}

bool COrnFDemuxer::Wanted(int index, bool forced) const {
  if (forced || index == m_activeStreams[video] || index == m_activeStreams[audio] ||
      index == m_activeStreams[subtitle])
    return true;
  // The extension view only while its base view plays: kept for no base, it would gather without end.
  return m_bMVC && index == m_nMVCExtensionStream && m_activeStreams[video] == m_nMVCBaseStream;
}

HRESULT COrnFDemuxer::JoinViews(Packet* p, Packet** joined) {
  if (p->StreamPid() == m_nMVCExtensionStream) return m_MVCQueue.AddExtension(p, joined);
  return m_MVCQueue.AddBase(p, joined);
}

HRESULT COrnFDemuxer::FillPacket(AVPacket* pkt, Packet* p) {
  const AVStream* st = m_avFormat->streams[pkt->stream_index];
  const AVCodecParameters* par = st->codecpar;
  p->rtPTS = ConvertToRefTime(pkt->pts, st->time_base, Packet::INVALID_TIME);
  p->rtDTS = ConvertToRefTime(pkt->dts, st->time_base, Packet::INVALID_TIME);
  const REFERENCE_TIME duration = ConvertToRefTime(pkt->duration, st->time_base, 0);
  p->StreamId = static_cast<DWORD>(pkt->stream_index);
  p->pos = pkt->pos;

  REFERENCE_TIME pts = p->rtPTS, dts = p->rtDTS;
  const AVCodecID id = par->codec_id;
  if (id == AV_CODEC_ID_H264) {
    if (m_bMatroska || m_bOgg) {
      const bool avcRecord = par->extradata_size > 0 && par->extradata[0] == 1;
      if (avcRecord && !StartsWithStartCode(pkt)) dts = Packet::INVALID_TIME;
      else p->dwFlags |= PACKET_FLAG_H264_ANNEXB;
    } else if (!m_bPMP && !m_bAVI) {
      dts = Packet::INVALID_TIME;
    }
  }
  if (m_bAVI && par->codec_type == AVMEDIA_TYPE_VIDEO) pts = Packet::INVALID_TIME;
  if (id == AV_CODEC_ID_RV10 || id == AV_CODEC_ID_RV20 || id == AV_CODEC_ID_RV30 || id == AV_CODEC_ID_RV40)
    pts = Packet::INVALID_TIME;
  if ((id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO) && !m_bAVI) dts = Packet::INVALID_TIME;

  REFERENCE_TIME start = pts != Packet::INVALID_TIME ? pts : dts;
  if (id == AV_CODEC_ID_VC1 && m_bVC1Correction) {
    if (m_bMatroska) {
      if (!m_bVC1SeenTimestamp) {
        if (pts != Packet::INVALID_TIME) m_bVC1SeenTimestamp = true;
      } else {
        start = pts;
      }
    } else {
      start = dts;
      p->dwFlags |= PACKET_FLAG_BYPASS_PARSER;
    }
  }
  if (id == AV_CODEC_ID_MOV_TEXT) p->dwFlags |= PACKET_FLAG_MOV_TEXT;
  if (id == AV_CODEC_ID_HDMV_PGS_SUBTITLE && m_bPGSNotOnlyForced) p->dwFlags |= PACKET_FLAG_BYPASS_PARSER;

  p->rtStart = p->rtStop = start;
  if (start != Packet::INVALID_TIME) {
    const bool trueHd = id == AV_CODEC_ID_TRUEHD;
    p->rtStop = start + (trueHd || duration > 0 ? duration : 1);
  }
  if (id == AV_CODEC_ID_SUBRIP || id == AV_CODEC_ID_SRT) p->dwFlags |= PACKET_FLAG_SRT;
  if (IsPlanarPcm(id)) p->dwFlags |= PACKET_FLAG_PLANAR_PCM;
  p->bSyncPoint = (pkt->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE;
  p->bDiscontinuity = (pkt->flags & AV_PKT_FLAG_CORRUPT) ? TRUE : FALSE;
  if (p->rtStart != Packet::INVALID_TIME) m_rtCurrent.store(p->rtStart, std::memory_order_relaxed);
  AttachFormatChange(pkt, p);
  return TakePayload(pkt, p);
}

// The payload moves from the read packet into the Packet without a new reference. A reader that handed
// out memory of its own (no buffer reference) gets it copied, as the Packet outlives the next read.
HRESULT COrnFDemuxer::TakePayload(AVPacket* pkt, Packet* p) {
  if (pkt->size <= 0) return S_OK;
  p->packet = av_packet_alloc();
  if (!p->packet) return E_OUTOFMEMORY;
  av_packet_move_ref(p->packet, pkt);
  if (!p->packet->buf && av_packet_make_refcounted(p->packet) < 0) return E_OUTOFMEMORY;
  return S_OK;
}

// New codec private data or a mid-stream change of picture size or sound gives the packet the pin's type
// rebuilt with the new values. Private data that comes without its own parameter change brings the size and
// sample aspect its sequence set declares: the pictures that follow have them, not those of the open.
void COrnFDemuxer::AttachFormatChange(const AVPacket* pkt, Packet* p) {
  const AVCodecID codec = m_avFormat->streams[pkt->stream_index]->codecpar->codec_id;
  size_t extraSize = 0, changeSize = 0;
  const std::uint8_t* extra = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &extraSize);
  const std::uint8_t* change = av_packet_get_side_data(pkt, AV_PKT_DATA_PARAM_CHANGE, &changeSize);
  InbandChange found;
  if (!extra && InbandFormatChanged(pkt, &found)) {
    if (!found.extradata.empty()) {
      extra = found.extradata.data();
      extraSize = found.extradata.size();
    }
  } else if (extra && !change) {
    found.paramChange = PictureChangeRecord(codec, extra, extraSize);
  }
  if (!change && !found.paramChange.empty()) {
    change = found.paramChange.data();
    changeSize = found.paramChange.size();
  }
  if ((!extra && !change) || !m_pSettings) return;
  AM_MEDIA_TYPE* mt = m_pSettings->GetPinMediaType(pkt->stream_index);
  if (!mt) return;
  bool changed = extra && ApplyNewExtradata(codec, extra, extraSize, mt);
  changed = (change && ApplyParamChange(change, changeSize, mt)) || changed;
  if (changed) p->pmt = mt;
  else DeleteMediaType(mt);
}

bool COrnFDemuxer::InbandFormatChanged(const AVPacket* pkt, InbandChange* change) {
  const auto watch = m_inbandWatches.find(pkt->stream_index);
  return watch != m_inbandWatches.end() &&
         watch->second.Changed(pkt->data, static_cast<size_t>(pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0, change);
}

// --- Seeking ---------------------------------------------------------------------------------------------

// A seek reads ahead and grows (and moves) the library's index as a read does: under the read lock, so that
// a key-frame query from a player's thread never walks a freed index.
int COrnFDemuxer::SeekLocked(int streamIndex, std::int64_t target, int flags) {
  std::lock_guard guard(m_readLock);
  return av_seek_frame(m_avFormat, streamIndex, target, flags);
}

bool COrnFDemuxer::SeekOn(int streamIndex, std::int64_t target) {
  if (SeekLocked(streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return SeekLocked(streamIndex, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

void COrnFDemuxer::AfterSeek() {
  // Stock parsers are remade by the library itself; only the reading state is ours to reset.
  m_bVC1SeenTimestamp = false;
  m_MVCQueue.Clear();
}

HRESULT COrnFDemuxer::Seek(REFERENCE_TIME rTime) {
  if (!m_avFormat) return E_FAIL;
  const int videoIndex = m_activeStreams[video];
  const AVRational tb = videoIndex >= 0 && static_cast<unsigned>(videoIndex) < m_avFormat->nb_streams
                            ? m_avFormat->streams[videoIndex]->time_base
                            : AVRational{1, AV_TIME_BASE};
  const int seekStream = videoIndex >= 0 ? videoIndex : -1;
  const std::int64_t target = rTime <= 0 ? 0 : std::max<std::int64_t>(ConvertFromRefTime(rTime, tb), 0);
  const bool rawStart = m_pszFormat == "rawvideo" && target == 0;
  bool done = false;
  if (!rawStart) {
    done = SeekOn(seekStream, target);
    const int audioIndex = m_activeStreams[audio];
    if (!done && seekStream >= 0 && audioIndex >= 0 && static_cast<unsigned>(audioIndex) < m_avFormat->nb_streams) {
      const AVRational atb = m_avFormat->streams[audioIndex]->time_base;
      const std::int64_t audioTarget = rTime <= 0 ? 0 : std::max<std::int64_t>(ConvertFromRefTime(rTime, atb), 0);
      done = SeekOn(audioIndex, audioTarget);
    }
  }
  if (rawStart || (!done && target == 0)) SeekLocked(-1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD);
  AfterSeek();
  return S_OK;
}

// A failed byte seek is reported: the caller must not believe the source was rewound (MP4 refuses them).
HRESULT COrnFDemuxer::Reset() {
  if (!m_avFormat) return E_FAIL;
  const int ret = SeekLocked(-1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY);
  AfterSeek();
  return ret < 0 ? E_FAIL : S_OK;
}

// A base view whose pin was connected with a plain H.264 type goes to a decoder that shows one view: it gets
// the base view's packets as they are, and the extension view is no longer read.
HRESULT COrnFDemuxer::Start() {
  if (m_bMVC && m_pSettings) {
    if (AM_MEDIA_TYPE* mt = m_pSettings->GetPinMediaType(m_nMVCBaseStream)) {
      if (mt->subtype != MEDIASUBTYPE_MVC1 && mt->subtype != MEDIASUBTYPE_AMVC) {
        m_bMVC = false;
        m_nMVCBaseStream = m_nMVCExtensionStream = -1;
        m_MVCQueue.Clear();
        m_bDiscardPending = true;
      }
      DeleteMediaType(mt);
    }
  }
  if (m_avFormat) av_read_play(m_avFormat);
  return S_OK;
}

void COrnFDemuxer::SettingsChanged(IOrnFSettingsInternal* pSettings) {
  if (!pSettings) return;
  const int mode = pSettings->GetVc1TimestampMode();
  if (mode == 1 || m_pszFormat == "rawvideo") m_bVC1Correction = true;
  else if (mode == 2) m_bVC1Correction = (pSettings->QueryVc1DecoderInGraph() != FALSE) != m_bMatroska;
  else m_bVC1Correction = false;
  // Stock parsers have no time-stamp bit and keep their parsing modes, so there is nothing to restore.
  m_bPGSNotOnlyForced = pSettings->GetPGSOnlyForced() == FALSE;
}
