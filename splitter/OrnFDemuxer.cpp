#include "splitter/OrnFDemuxer.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "platform/base/Unicode.h"
#include "splitter/Attachments.h"
#include "splitter/FormatNames.h"
#include "splitter/IcyTitle.h"
#include "splitter/Languages.h"
#include "splitter/MaybeLock.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/Mp4Fragments.h"
#include "splitter/OpenCostCheck.h"
#include "splitter/OrnFStreamInfo.h"
#include "splitter/StreamDescription.h"
#include "splitter/StreamSelection.h"
#include "splitter/UrlPreparation.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// Seconds of a clock that a change of the wall clock does not move, so a clock step neither ends an open
// early nor stretches it.
std::int64_t NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

std::string LowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsImageExtension(const std::string& ext) {
  static const char* const kImages[] = {".png", ".mng", ".pns", ".tif", ".tiff", ".jpeg",
                                        ".jpg", ".jps", ".tga", ".bmp", ".j2c"};
  return std::any_of(std::begin(kImages), std::end(kImages), [&](const char* e) { return ext == e; });
}

bool StartsNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

COrnFDemuxer::COrnFDemuxer(CCriticalSection* pLock, IOrnFSettingsInternal* pSettings)
    : CBaseDemuxer("Ornf demuxer", pLock), m_pSettings(pSettings) {
  m_bSubStreams = SettingOn(&IOrnFSettings::GetSubstreams, true);
}

COrnFDemuxer::~COrnFDemuxer() {
  CloseContext();
  av_packet_free(&m_readPacket);
  av_dict_free(&m_metaSnapshot);
}

void* COrnFDemuxer::GetDemuxerInterface(REFIID riid) {
  if (riid == IID_IDSMResourceBag) return static_cast<IDSMResourceBag*>(this);
  if (riid == IID_IKeyFrameInfo) return static_cast<IKeyFrameInfo*>(this);
  if (riid == IID_IPropertyBag) return static_cast<IPropertyBag*>(this);
  if (riid == IID_ITrackInfo) return static_cast<ITrackInfo*>(this);
  if (riid == IID_IAMExtendedSeeking) return static_cast<IAMExtendedSeeking*>(this);
  if (riid == IID_IAMMediaContent) return static_cast<IAMMediaContent*>(this);
  return nullptr;
}

bool COrnFDemuxer::SettingOn(BOOL (IOrnFSettings::*getter)(), bool fallback) {
  return m_pSettings ? (m_pSettings->*getter)() != FALSE : fallback;
}

void COrnFDemuxer::CloseContext() {
  m_openCost.Release();
  m_MVCQueue.Clear();
  m_bMVC = false;
  m_nMVCBaseStream = m_nMVCExtensionStream = -1;
  if (m_avFormat) avformat_close_input(&m_avFormat);
  m_bIcyMetadata = false;
  for (CStreamList& list : m_streams) list.clear();
}

bool COrnFDemuxer::HasAnyStream() const {
  for (const CStreamList& list : m_streams)
    if (!list.empty()) return true;
  return false;
}

HRESULT COrnFDemuxer::Open(const WCHAR* pszFileName) { return OpenSource(nullptr, pszFileName, nullptr, TRUE, FALSE); }

// --- Opening ---------------------------------------------------------------------------------------------

int COrnFDemuxer::InterruptCallback(void* opaque) {
  return static_cast<const COrnFDemuxer*>(opaque)->ShouldInterrupt() ? 1 : 0;
}

bool COrnFDemuxer::ShouldInterrupt() const {
  const std::int64_t now = NowSeconds();
  const std::int64_t started = m_tOpenStarted.load(std::memory_order_relaxed);
  if (started != 0 && now - started > m_openLimitSeconds.load(std::memory_order_relaxed)) return true;
  if (m_bAbort.load(std::memory_order_acquire) == 0) return false;
  return now >= m_tAbortDeadline.load(std::memory_order_relaxed);
}

HRESULT COrnFDemuxer::AbortOpening(int abort, int seconds) {
  m_tAbortDeadline.store(seconds ? NowSeconds() + seconds : 0, std::memory_order_relaxed);
  m_bAbort.store(abort, std::memory_order_release);
  return S_OK;
}

HRESULT COrnFDemuxer::OpenSource(AVIOContext* byteStream, const WCHAR* pszFileName, const char* forcedFormat,
                                 BOOL bIsSource, BOOL bUpstreamIsFileReader) {
  CMaybeLock lock(m_pLock);
  CloseContext();
  const std::string path = pszFileName ? Utf16ToUtf8(pszFileName) : std::string();
  std::string forced = forcedFormat ? forcedFormat : "";
  HRESULT hr = E_FAIL;
  for (int attempt = 0; attempt < 2; ++attempt) {
    hr = OpenAttempt(byteStream, path, forced.empty() ? nullptr : forced.c_str(), bUpstreamIsFileReader != FALSE);
    if (hr == S_OK) {
      hr = InitStreams(byteStream, path, bIsSource != FALSE);
      // The stream analysis reads on: a source that cannot seek may be refused there.
      if (m_openCost.Refused()) hr = E_ACCESSDENIED;
      // Only the MP4/MOV reader indexes what a stream declares; any other is no longer watched.
      if (SUCCEEDED(hr) && !m_bMP4) m_openCost.Release();
      // A forced reader can take bytes that are not its format and find nothing usable in them: that is a
      // failure too, so the retry with probing gets its chance.
      if (SUCCEEDED(hr) && !HasAnyStream()) hr = E_FAIL;
      if (SUCCEEDED(hr)) return S_OK;
    }
    if (hr == E_ACCESSDENIED || forced.empty()) break;
    // The stock MPEG-TS reader accepts any bytes at open and only fails when it finds no streams, so a wrong
    // forced format shows in the analysis as often as in the open: both lead to the retry with probing.
    forced.clear();
    CloseContext();
    RemoveResourcesByTag(0);
    SetChapters({});
    m_titles.Clear();
    // The failed attempt consumed bytes of the stream: probe again from its start, or not at all.
    if (byteStream && ((byteStream->seekable & AVIO_SEEKABLE_NORMAL) == 0 || avio_seek(byteStream, 0, SEEK_SET) < 0))
      break;
  }
  if (m_avFormat) AbortOpening(1, 5);
  CloseContext();
  m_tOpenStarted = 0;
  return hr == E_OUTOFMEMORY ? hr : E_FAIL;
}

// S_OK with m_avFormat open; E_ACCESSDENIED for a refused name or a file too costly to open (no retry);
// E_FAIL otherwise.
HRESULT COrnFDemuxer::OpenAttempt(AVIOContext* byteStream, const std::string& path, const char* forcedFormat,
                                  bool bUpstreamIsFileReader) {
  PreparedUrl url;
  if (!PrepareUrl(path, &url)) return E_ACCESSDENIED;
  const std::string ext = LowerExtension(path);
  if ((!byteStream || bUpstreamIsFileReader) && (ext == ".ifo" || ext == ".bup")) return E_ACCESSDENIED;
  if (byteStream && !m_openCost.Check(byteStream)) return E_ACCESSDENIED;
  const AVInputFormat* format = nullptr;
  if (forcedFormat) format = av_find_input_format(forcedFormat);
  else if (IsImageExtension(ext)) format = av_find_input_format(byteStream ? "image2pipe" : "image2");

  m_avFormat = avformat_alloc_context();
  if (!m_avFormat) {
    m_openCost.Release();
    return E_FAIL;
  }
  if (byteStream) {
    m_avFormat->pb = byteStream;
    m_avFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  } else {
    m_openCost.Hook(m_avFormat);
  }
  m_avFormat->interrupt_callback.callback = &COrnFDemuxer::InterruptCallback;
  m_avFormat->interrupt_callback.opaque = this;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "icy", "1", 0);
  av_dict_set(&options, "advanced_editlist", "0", 0);
  av_dict_set(&options, "reconnect", "1", 0);
  if (!url.transport.empty()) av_dict_set(&options, "rtsp_transport", url.transport.c_str(), 0);
  for (const auto& [name, value] : url.options) av_dict_set(&options, name.c_str(), value.c_str(), 0);

  m_tOpenStarted = NowSeconds();
  const int ret = avformat_open_input(&m_avFormat, url.url.c_str(), format, &options);  // frees the context on failure
  av_dict_free(&options);
  m_tOpenStarted = 0;
  if (ret >= 0) return S_OK;
  const bool refused = m_openCost.Refused();
  m_openCost.Release(!byteStream);  // the library has closed what it opened by name
  return refused ? E_ACCESSDENIED : E_FAIL;
}

void COrnFDemuxer::SetContainerKind(const AVInputFormat* format) {
  const char* f = m_pszFormat.c_str();
  m_bMatroska = StartsNoCase(f, "matroska");
  m_bOgg = StartsNoCase(f, "ogg");
  m_bAVI = StartsNoCase(f, "avi");
  m_bMPEGTS = StartsNoCase(f, "mpegts");
  m_bMPEGPS = strcasecmp(f, "mpeg") == 0;
  m_bRM = strcasecmp(f, "rm") == 0;
  m_bPMP = strcasecmp(f, "pmp") == 0;
  m_bMP4 = strcasecmp(f, "mp4") == 0;
  m_bTSDiscont = (format->flags & AVFMT_TS_DISCONT) || m_bRM;
}

HRESULT COrnFDemuxer::InitStreams(AVIOContext* byteStream, const std::string& path, bool bIsSource) {
  const FormatName name = LookupFormatName(m_avFormat->iformat->name);
  if (!bIsSource && name.shortName.empty()) return E_FAIL;
  if (!bIsSource && m_pSettings && !m_pSettings->GetFormatSwitch(name.shortName.c_str())) return E_FAIL;
  m_pszFormat = name.shortName.empty() ? m_avFormat->iformat->name : name.shortName;
  SetContainerKind(m_avFormat->iformat);
  m_bVC1SeenTimestamp = false;

  const std::string scheme = UrlScheme(path);
  m_bNetwork = !scheme.empty() && strcasecmp(scheme.c_str(), "file") != 0;
  m_bFragmentedMp4 = m_bMP4 && !m_bNetwork && !path.empty() && Mp4FileIsFragmented(path);
  if (m_bNetwork || (byteStream && (byteStream->seekable & AVIO_SEEKABLE_NORMAL) == 0)) {
    const std::int64_t ms = m_pSettings ? m_pSettings->GetNetworkAnalysisDuration() : 1000;
    m_avFormat->max_analyze_duration = std::max<std::int64_t>(ms * 1000, 200000);
  } else if (m_bMPEGTS || m_bMPEGPS) {
    m_avFormat->max_analyze_duration = 30000000;
    m_avFormat->probesize = 75000000;
  } else {
    m_avFormat->max_analyze_duration = 7500000;
  }
  m_avFormat->correct_ts_overflow = 1;

  m_tOpenStarted = NowSeconds();  // the time limit also bounds the stream analysis
  const int ret = avformat_find_stream_info(m_avFormat, nullptr);
  m_tOpenStarted = 0;
  if (ret < 0) return E_FAIL;

  m_bIcyMetadata = av_opt_find(m_avFormat, "icy_metadata_packet", nullptr, 0, AV_OPT_SEARCH_CHILDREN) != nullptr;
  ReadIcyHeaders();
  PrepareStreams();
  std::vector<DemuxerChapter> chapters = ChaptersFromContext(m_avFormat);
  const bool cueSheet = ApplyCueSheet(m_avFormat, &chapters);
  const HRESULT hr = CreateStreams();
  if (SUCCEEDED(hr)) {
    // A server may stop answering while the editions are read: the open's time limit bounds those reads too.
    m_tOpenStarted = NowSeconds();
    ReadTitles();
    m_tOpenStarted = 0;
  }
  // The library mixes the chapters of every edition: a file with several gets those of its first title.
  if (!cueSheet && m_titles.GetNumTitles() > 1) chapters = m_titles.ChaptersOf(m_titles.GetTitle());
  SetChapters(std::move(chapters));
  RefreshMetadataSnapshot();
  return hr;
}

void COrnFDemuxer::ReadIcyHeaders() {
  std::uint8_t* headers = nullptr;
  if (av_opt_get(m_avFormat, "icy_metadata_headers", AV_OPT_SEARCH_CHILDREN, &headers) < 0 || !headers) return;
  const std::string text(reinterpret_cast<const char*>(headers));
  av_free(headers);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
    // The library hands the header values on with the blank that follows the colon.
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    const char* target = strcasecmp(key.c_str(), "icy-name") == 0          ? "artist"
                         : strcasecmp(key.c_str(), "icy-description") == 0 ? "comment"
                         : strcasecmp(key.c_str(), "icy-genre") == 0       ? "genre"
                                                                            : nullptr;
    if (target) av_dict_set(&m_avFormat->metadata, target, value.c_str(), 0);
  }
  UpdateIcyTitle();
}

bool COrnFDemuxer::UpdateIcyTitle() {
  if (!m_bIcyMetadata) return false;
  std::uint8_t* packet = nullptr;
  if (av_opt_get(m_avFormat, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &packet) < 0 || !packet) return false;
  const std::string text(reinterpret_cast<const char*>(packet));
  av_free(packet);
  if (text.empty()) return false;
  std::string title;
  const bool found = ParseIcyStreamTitle(text, &title);
  if (found) av_dict_set(&m_avFormat->metadata, "title", title.c_str(), 0);
  av_opt_set(m_avFormat, "icy_metadata_packet", "", AV_OPT_SEARCH_CHILDREN);
  return found;
}

void COrnFDemuxer::RefreshMetadataSnapshot() {
  std::lock_guard guard(m_metaLock);
  av_dict_free(&m_metaSnapshot);
  if (m_avFormat) av_dict_copy(&m_metaSnapshot, m_avFormat->metadata, 0);
}

void COrnFDemuxer::PrepareStreams() {
  m_vCoreStream.assign(m_avFormat->nb_streams, false);
  m_inbandWatches.clear();
  for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
    const AVStream* st = m_avFormat->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (CInbandFormatWatch::Watches(*par)) m_inbandWatches.emplace(static_cast<int>(i), CInbandFormatWatch(*par));
    if (m_bMPEGTS && st->codecpar->codec_id == AV_CODEC_ID_TRUEHD) MarkTrueHdCore(i);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT) AddAttachmentStream(st, *this, m_pFontInstaller);
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) AddAttachedPicture(st, *this);
  }
}

// The transport-stream reader gives the AC-3 core of a TrueHD track as a stream of its own under the same PID,
// without the track's language or flags: the core takes them from the TrueHD stream and is marked as its
// sub-stream. The mark is kept beside the library's disposition, whose 0x10000 bit means captions.
void COrnFDemuxer::MarkTrueHdCore(unsigned trueHdIndex) {
  const AVStream* thd = m_avFormat->streams[trueHdIndex];
  for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
    AVStream* core = m_avFormat->streams[i];
    if (i == trueHdIndex || core->id != thd->id) continue;
    core->disposition = thd->disposition;
    av_dict_copy(&core->metadata, thd->metadata, 0);
    m_vCoreStream[i] = true;
    return;
  }
}

bool COrnFDemuxer::IsCoreStream(int pid) const {
  return pid >= 0 && static_cast<size_t>(pid) < m_vCoreStream.size() && m_vCoreStream[pid];
}

// --- Stream lists ----------------------------------------------------------------------------------------

void COrnFDemuxer::ChooseProgram() {
  int bestScore = -1;
  long long bestArea = -1;
  for (unsigned p = 0; p < m_avFormat->nb_programs; ++p) {
    const AVProgram* prog = m_avFormat->programs[p];
    if (prog->nb_stream_indexes == 0) continue;
    int videoScore = 0, audioScore = 0;
    long long area = 0;
    for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
      const AVCodecParameters* par = m_avFormat->streams[prog->stream_index[k]]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (par->width && par->height) {
          videoScore = 4;
          area = std::max(area, static_cast<long long>(par->width) * par->height);
        } else if (videoScore == 0) {
          videoScore = 1;
        }
      } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioScore = par->ch_layout.nb_channels ? 4 : std::max(audioScore, 1);
      }
    }
    if (videoScore == 1) continue;
    const int score = videoScore + audioScore;
    if (score > bestScore || (score == bestScore && area > bestArea)) {
      bestScore = score;
      bestArea = area;
      m_nProgram = static_cast<int>(p);
    }
  }
  if (m_nProgram < 0) return;
  for (unsigned p = 0; p < m_avFormat->nb_programs; ++p)
    if (static_cast<int>(p) != m_nProgram) m_avFormat->programs[p]->discard = AVDISCARD_ALL;
}

HRESULT COrnFDemuxer::AddStream(unsigned index) {
  AVStream* st = m_avFormat->streams[index];
  const AVMediaType type = st->codecpar->codec_type;
  const bool core = IsCoreStream(static_cast<int>(index));
  if (type == AVMEDIA_TYPE_UNKNOWN || st->discard == AVDISCARD_ALL ||
      (st->codecpar->codec_id == AV_CODEC_ID_NONE && st->codecpar->codec_tag == 0) || (core && !m_bSubStreams) ||
      (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    st->discard = AVDISCARD_ALL;
    return S_FALSE;
  }
  StreamMarks marks;
  marks.core = core;
  if (m_bMVC && static_cast<int>(index) == m_nMVCBaseStream)
    marks.mvcExtension = m_avFormat->streams[m_nMVCExtensionStream]->codecpar;
  marks.secondary = (st->codecpar->codec_id == AV_CODEC_ID_DTS && st->codecpar->codec_tag == 0xA2) ||
                    (st->codecpar->codec_id == AV_CODEC_ID_EAC3 && st->codecpar->codec_tag == 0xA1);
  HRESULT hr = S_OK;
  auto info = std::make_unique<COrnFStreamInfo>(m_avFormat, st, m_pszFormat.c_str(), hr, marks);
  if (FAILED(hr)) {
    st->discard = AVDISCARD_ALL;
    return hr;
  }
  if (hr == S_FALSE) return S_FALSE;  // read, but with another stream's packets
  stream s;
  s.pid = static_cast<int>(index);
  if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0); lang && *lang->value) {
    s.language = NormalizeLanguage(lang->value);
    s.lcid = LanguageLCID(s.language);
  }
  s.trackName = GetStreamTrackName(st);
  s.streamInfo = std::move(info);
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: m_streams[video].push_back(std::move(s)); break;
    case AVMEDIA_TYPE_AUDIO: m_streams[audio].push_back(std::move(s)); break;
    case AVMEDIA_TYPE_SUBTITLE: m_streams[subtitle].push_back(std::move(s)); break;
    default: return E_FAIL;
  }
  return S_OK;
}

// Pseudo records carry a copy of a real subtitle type, so that every record of the list has a first type.
void COrnFDemuxer::AddPseudoStreams(bool havePgs) {
  CStreamList& subs = m_streams[subtitle];
  if (subs.empty()) return;
  auto pseudo = [&](int pid, const char* text, const stream& model) {
    stream s;
    s.pid = pid;
    s.streamInfo = std::make_unique<CStreamInfo>();
    s.streamInfo->codecInfo = text;
    for (const AM_MEDIA_TYPE& mt : model.streamInfo->mtypes) s.streamInfo->mtypes.push_back(DuplicateMediaType(mt));
    subs.push_back(std::move(s));
  };
  if (havePgs && SettingOn(&IOrnFSettings::GetPGSForcedStream, true)) {
    for (const stream& s : subs)
      if (m_avFormat->streams[s.pid]->codecpar->codec_id == AV_CODEC_ID_HDMV_PGS_SUBTITLE) {
        pseudo(FORCED_SUBTITLE_PID, "Forced Subtitles (auto)", s);
        break;
      }
  }
  pseudo(NO_SUBTITLE_PID, "No subtitles", subs.front());
}

HRESULT COrnFDemuxer::CreateStreams() {
  CMaybeLock lock(m_pLock);
  for (CStreamList& list : m_streams) list.clear();
  m_nProgram = -1;
  ChooseProgram();
  // The pair is known before the streams are added, so that the base view offers the types of both views.
  const MvcPair pair = FindMvcPair(m_avFormat, m_bMPEGTS);
  m_nMVCBaseStream = pair.base;
  m_nMVCExtensionStream = pair.extension;
  m_bMVC = pair.Found();
  std::optional<std::int64_t> longest, earliest, latestEnd;
  bool havePgs = false;
  auto add = [&](unsigned index) {
    if (AddStream(index) != S_OK) return;
    const AVStream* st = m_avFormat->streams[index];
    const AVMediaType type = st->codecpar->codec_type;
    havePgs |= st->codecpar->codec_id == AV_CODEC_ID_HDMV_PGS_SUBTITLE;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return;
    // Absent values are the smallest number there is: they would win "smallest start" and shift every time.
    if (st->duration != AV_NOPTS_VALUE) {
      const std::int64_t d = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
      longest = std::max(longest.value_or(d), d);
    }
    if (st->start_time != AV_NOPTS_VALUE) {
      const std::int64_t s = av_rescale_q(st->start_time, st->time_base, AVRational{1, AV_TIME_BASE});
      earliest = std::min(earliest.value_or(s), s);
    }
    std::int64_t end = 0;
    if (st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE &&
        !__builtin_add_overflow(st->start_time, st->duration, &end)) {
      const std::int64_t e = av_rescale_q(end, st->time_base, AVRational{1, AV_TIME_BASE});
      latestEnd = std::max(latestEnd.value_or(e), e);
    }
  };
  if (m_nProgram >= 0) {
    const AVProgram* prog = m_avFormat->programs[m_nProgram];
    for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) add(prog->stream_index[k]);
  } else {
    for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) add(i);
  }
  // Where the container's own figures cannot be trusted (transport and program streams), the length runs from
  // the earliest stream start to the latest stream end: streams that start apart (video a second after its
  // sound) deliver packets over that whole span, which no single stream's length covers.
  if (m_bTSDiscont || m_avFormat->duration == AV_NOPTS_VALUE) {
    if (earliest && latestEnd && *latestEnd > *earliest) m_avFormat->duration = *latestEnd - *earliest;
    else if (longest) m_avFormat->duration = *longest;
    if (earliest) m_avFormat->start_time = *earliest;
  }
  // Packets are delivered from the container's start, so the length is how far past it they run. Matroska
  // counts its duration from zero: a clip that starts late would report its start as extra length past the
  // last packet. MP4's figure cannot be told apart (a plain file's counts from zero, a fragmented one's from
  // the start), but its tracks say where they end.
  const std::int64_t start = m_avFormat->start_time, length = m_avFormat->duration;
  if (start != AV_NOPTS_VALUE && start > 0) {
    if (m_bMP4 && latestEnd && *latestEnd > start) m_avFormat->duration = *latestEnd - start;
    else if ((m_bMatroska || m_bMP4) && length != AV_NOPTS_VALUE && length > start)
      m_avFormat->duration = length - start;
  }
  AddPseudoStreams(havePgs);
  if (m_bMatroska) CollectOffsetSequences();
  return S_OK;
}

// The 3D offset sequences of the subtitle tracks, as one container text players ask for by name: the
// distinct values in byte order, joined with commas.
void COrnFDemuxer::CollectOffsetSequences() {
  std::set<std::string> values;
  for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
    const AVStream* st = m_avFormat->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "3d-plane", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (e && e->value && *e->value) values.insert(e->value);
  }
  if (values.empty()) return;
  std::string joined;
  for (const std::string& v : values) joined += (joined.empty() ? "" : ",") + v;
  av_dict_set(&m_avFormat->metadata, "pg_offset_sequences", joined.c_str(), 0);
}

// --- Queries ---------------------------------------------------------------------------------------------

DWORD COrnFDemuxer::GetStreamFlags(DWORD pid) {
  if (!m_avFormat || pid >= m_avFormat->nb_streams) return 0;
  const AVStream* st = m_avFormat->streams[pid];
  const AVCodecParameters* par = st->codecpar;
  DWORD flags = 0;
  const bool avcRecord = par->extradata_size > 0 && par->extradata[0] == 1;
  // MP4 tracks without composition offsets have decoding order times only; the library reports the
  // offsets through a positive video delay.
  const bool mp4NoCtts = m_bMP4 && par->video_delay == 0;
  if (m_pszFormat == "rawvideo") flags |= STREAM_FLAG_ONLY_DTS;
  if (par->codec_id == AV_CODEC_ID_H264 && (m_bAVI || m_bPMP || (m_bMatroska && !avcRecord) || mp4NoCtts))
    flags |= STREAM_FLAG_ONLY_DTS;
  if (par->codec_id == AV_CODEC_ID_HEVC && (m_bAVI || mp4NoCtts)) flags |= STREAM_FLAG_ONLY_DTS;
  if (m_bMatroska && (par->codec_id == AV_CODEC_ID_RV30 || par->codec_id == AV_CODEC_ID_RV40))
    flags |= STREAM_FLAG_MATROSKA_RV;
  if (m_bNetwork) flags |= STREAM_FLAG_NETWORK;
  return flags;
}

int COrnFDemuxer::GetPixelFormat(DWORD pid) {
  if (!m_avFormat || pid >= m_avFormat->nb_streams) return -1;
  return m_avFormat->streams[pid]->codecpar->format;
}

int COrnFDemuxer::GetHasBFrames(DWORD pid) {
  if (!m_avFormat || pid >= m_avFormat->nb_streams) return -1;
  return m_avFormat->streams[pid]->codecpar->video_delay;
}

HRESULT COrnFDemuxer::GetSideData(DWORD pid, GUID guidType, const BYTE** pData, size_t* pSize) {
  static constexpr GUID kSideDataType = MakeGuid("08FA97DB-392C-4132-9C41-0B6507C3A164");
  if (!m_avFormat || pid >= m_avFormat->nb_streams || guidType != kSideDataType) return E_INVALIDARG;
  if (!pData || !pSize) return E_POINTER;
  for (CStreamList& list : m_streams)
    for (stream& s : list) {
      if (s.pid != static_cast<int>(pid)) continue;
      const AVStream* st = m_avFormat->streams[pid];
      s.sideData = {st->side_data, st->nb_side_data};
      *pData = reinterpret_cast<const BYTE*>(&s.sideData);
      // The pointer and the count, without the record's tail padding.
      *pSize = offsetof(MediaSideDataFFMpeg, side_data_elems) + sizeof(int);
      return S_OK;
    }
  return E_FAIL;
}

const CBaseDemuxer::stream* COrnFDemuxer::SelectVideoStream() {
  return ChooseVideoStream(m_avFormat, m_streams[video], m_bRM);
}

const CBaseDemuxer::stream* COrnFDemuxer::SelectAudioStream(std::list<std::string> prefLanguages) {
  AudioChoicePrefs prefs;
  prefs.preferHighQuality = SettingOn(&IOrnFSettings::GetPreferHighQualityAudio, true);
  prefs.impairedAudio = SettingOn(&IOrnFSettings::GetImpairedAudio, false);
  return ChooseAudioStream(m_avFormat, m_streams[audio], prefLanguages, m_bRM, prefs);
}

const CBaseDemuxer::stream* COrnFDemuxer::SelectSubtitleStream(std::list<SubtitleSelector> subtitleSelectors,
                                                               std::string audioLanguage) {
  return ChooseSubtitleStream(m_avFormat, m_streams[subtitle], subtitleSelectors, audioLanguage);
}
