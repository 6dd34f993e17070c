#pragma once
// COrnFDemuxer: the splitter's demuxer over libavformat. It opens a path, a URL or the input pin's byte
// stream, prepares and lists the streams, picks the default ones, reads packets with times in 100 ns relative
// to the source's start, and seeks.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "splitter/BaseDemuxer.h"
#include "splitter/Chapters.h"
#include "splitter/DSMResourceBag.h"
#include "splitter/FontInstaller.h"
#include "splitter/InbandFormatWatch.h"
#include "splitter/KeyFrameInfo.h"
#include "splitter/OpenCostCheck.h"
#include "splitter/MvcMerger.h"
#include "splitter/MvcPairing.h"
#include "splitter/PlayerInterfaces.h"
#include "splitter/TitleList.h"
#include "splitter/TrackInfo.h"
#include "splitter/OrnFSettings.h"

extern "C" {
#include <libavformat/avformat.h>
}

inline constexpr DWORD STREAM_FLAG_ONLY_DTS = 0x1;
inline constexpr DWORD STREAM_FLAG_MATROSKA_RV = 0x2;
inline constexpr DWORD STREAM_FLAG_NETWORK = 0x4;

class COrnFDemuxer : public CBaseDemuxer, public CDSMResourceBag, public IKeyFrameInfo, public IPropertyBag,
                     public IAMExtendedSeeking, public IAMMediaContent, public ITrackInfo {
 public:
  DECLARE_IUNKNOWN
  DECLARE_DISPATCH_NOTIMPL
  // pSettings may be null (the settings' defaults then apply).
  COrnFDemuxer(CCriticalSection* pLock, IOrnFSettingsInternal* pSettings);
  ~COrnFDemuxer() override;

  HRESULT Open(const WCHAR* pszFileName) override;
  // byteStream: the input pin's library I/O (kept by the caller); forcedFormat: tried first, then probing.
  HRESULT OpenSource(AVIOContext* byteStream, const WCHAR* pszFileName, const char* forcedFormat, BOOL bIsSource,
                     BOOL bUpstreamIsFileReader);
  HRESULT AbortOpening(int abort, int seconds) override;
  // Ends the joining of a stereoscopic video's views when the base view's pin carries no MVC type, and
  // resumes a paused network stream.
  HRESULT Start() override;
  // VC-1 time-stamp correction and whether PGS packets bypass the forced-only parser.
  void SettingsChanged(IOrnFSettingsInternal* pSettings) override;
  REFERENCE_TIME GetDuration() const override;
  HRESULT GetNextPacket(Packet** ppPacket) override;
  HRESULT Seek(REFERENCE_TIME rTime) override;
  HRESULT Reset() override;
  const char* GetContainerFormat() const override { return m_pszFormat.c_str(); }
  BOOL HasTimestampDiscontinuities() const override { return m_bTSDiscont ? TRUE : FALSE; }
  // Titles are the Matroska file's editions; choosing one switches the chapters (see CTitleList).
  HRESULT SetTitle(int idx) override;
  int GetTitle() override;
  HRESULT GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) override;
  int GetNumTitles() override;
  HRESULT SetActiveStream(StreamType type, int pid) override;
  DWORD GetStreamFlags(DWORD pid) override;
  int GetPixelFormat(DWORD pid) override;
  int GetHasBFrames(DWORD pid) override;
  HRESULT GetSideData(DWORD pid, GUID guidType, const BYTE** pData, size_t* pSize) override;
  const stream* SelectVideoStream() override;
  const stream* SelectAudioStream(std::list<std::string> prefLanguages) override;
  const stream* SelectSubtitleStream(std::list<SubtitleSelector> subtitleSelectors,
                                     std::string audioLanguage) override;

  // IKeyFrameInfo: Matroska, AVI and MP4 only, from the library's index of the active video stream.
  HRESULT GetKeyFrameCount(UINT* pnKFs) override;
  HRESULT GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT* pnKFs) override;
  // IPropertyBag: stream and container metadata by name, as VT_BSTR.
  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

  // IAMExtendedSeeking: the chapters as markers numbered from 1; the position is the graph's.
  HRESULT get_ExSeekCapabilities(long* pExCapabilities) override;
  HRESULT get_MarkerCount(long* pMarkerCount) override;
  HRESULT get_CurrentMarker(long* pCurrentMarker) override;
  HRESULT GetMarkerTime(long MarkerNum, double* pMarkerTime) override;
  HRESULT GetMarkerName(long MarkerNum, BSTR* pbstrMarkerName) override;
  HRESULT put_PlaybackSpeed(double) override { return E_NOTIMPL; }
  HRESULT get_PlaybackSpeed(double*) override { return E_NOTIMPL; }
  // IAMMediaContent: container texts; VFW_E_NOT_FOUND when missing or empty.
  HRESULT get_AuthorName(BSTR* p) override { return ContainerText(p, "artist"); }
  HRESULT get_Title(BSTR* p) override { return ContainerText(p, "title"); }
  HRESULT get_Rating(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Description(BSTR* p) override;
  HRESULT get_Copyright(BSTR* p) override { return ContainerText(p, "copyright"); }
  HRESULT get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

  // ITrackInfo
  UINT GetTrackCount() override;
  BOOL GetTrackInfo(UINT aTrackIdx, TrackElement* pStructureToFill) override;
  BOOL GetTrackExtendedInfo(UINT aTrackIdx, void* pStructureToFill) override;
  BSTR GetTrackCodecID(UINT) override { return nullptr; }
  BSTR GetTrackName(UINT aTrackIdx) override;
  BSTR GetTrackCodecName(UINT aTrackIdx) override;
  BSTR GetTrackCodecInfoURL(UINT) override { return nullptr; }
  BSTR GetTrackCodecDownloadURL(UINT) override { return nullptr; }

  // A copy: a client's title switch may replace the list meanwhile.
  std::vector<DemuxerChapter> Chapters() const;
  // The base and extension views of a stereoscopic video whose packets are joined; none when not joined.
  MvcPair StereoPair() const { return m_bMVC ? MvcPair{m_nMVCBaseStream, m_nMVCExtensionStream} : MvcPair{}; }
  // The pid chosen for "Forced Subtitles (auto)"; -1 until chosen.
  int ForcedSubtitleStream() const { return m_nForcedSubStream; }
  // Library access for the information interfaces and tests; null before a successful open.
  const AVFormatContext* FormatContext() const { return m_avFormat; }
  // How long an open or a stream analysis may block (20 s); tests shorten it.
  void SetOpenTimeLimit(int seconds) { m_openLimitSeconds = seconds; }

  // Library time stamps to 100 ns and back (see the .cpp for the start-time rules).
  REFERENCE_TIME ConvertToRefTime(std::int64_t ts, AVRational tb, std::int64_t offset) const;
  std::int64_t ConvertFromRefTime(REFERENCE_TIME rt, AVRational tb) const;

 protected:
  void* GetDemuxerInterface(REFIID riid) override;

 private:
  static int InterruptCallback(void* opaque);
  bool ShouldInterrupt() const;
  HRESULT OpenAttempt(AVIOContext* byteStream, const std::string& path, const char* forcedFormat,
                      bool bUpstreamIsFileReader);
  HRESULT InitStreams(AVIOContext* byteStream, const std::string& path, bool bIsSource);
  void SetContainerKind(const AVInputFormat* format);
  void PrepareStreams();
  void MarkTrueHdCore(unsigned trueHdIndex);
  // True when the stream is the AC-3 core of a TrueHD stream.
  bool IsCoreStream(int pid) const;
  void ReadIcyHeaders();
  // True when a new title was stored.
  bool UpdateIcyTitle();
  void RefreshMetadataSnapshot();
  // Reads the editions of a Matroska source through its own input, after the streams are made, when that
  // input can seek.
  void ReadTitles();
  void SetChapters(std::vector<DemuxerChapter> chapters);
  HRESULT CreateStreams();
  HRESULT AddStream(unsigned index);
  void ChooseProgram();
  void AddPseudoStreams(bool havePgs);
  void CollectOffsetSequences();
  void ApplyDiscardLevels();
  int CoreCarrierStream() const;
  HRESULT UpdateForcedSubtitle(int audioPid);
  // Whether a packet of that stream is kept: a stream read for a pin, or the extension view of the base
  // view a pin reads.
  bool Wanted(int index, bool forced) const;
  // A packet of either view of a stereoscopic pair goes to the merger; S_OK gives the joined base packet.
  HRESULT JoinViews(Packet* p, Packet** joined);
  // Fills p from the packet just read, and moves the payload into it (pkt is left blank).
  HRESULT FillPacket(AVPacket* pkt, Packet* p);
  HRESULT TakePayload(AVPacket* pkt, Packet* p);
  void AttachFormatChange(const AVPacket* pkt, Packet* p);
  bool InbandFormatChanged(const AVPacket* pkt, InbandChange* change);
  AVStream* KeyFrameStream(HRESULT* hr) const;
  HRESULT ContainerText(BSTR* out, const char* key);
  // The record of a track number (video, then audio, then subtitles) and its type; null when out of range.
  const stream* TrackRecord(UINT track, StreamType* type) const;
  HRESULT LookupMetadata(const char* key, int streamIndex, std::string* value) const;
  REFERENCE_TIME PlayedPosition() const;
  int SeekLocked(int streamIndex, std::int64_t target, int flags);
  bool SeekOn(int streamIndex, std::int64_t target);
  void AfterSeek();
  void CloseContext();
  // True when the open left at least one stream in the video, audio or subtitle list.
  bool HasAnyStream() const;
  bool SettingOn(BOOL (IOrnFSettings::*getter)(), bool fallback);

  IOrnFSettingsInternal* m_pSettings;
  AVFormatContext* m_avFormat = nullptr;
  // Checks what the source would make the library spend; watches a source that cannot seek while it is open.
  COpenCostCheck m_openCost;
  AVPacket* m_readPacket = nullptr;  // the demux thread's, reused for every read
  std::string m_pszFormat;
  bool m_bMatroska = false, m_bOgg = false, m_bAVI = false, m_bMPEGTS = false, m_bMPEGPS = false;
  bool m_bRM = false, m_bPMP = false, m_bMP4 = false;
  bool m_bTSDiscont = false;
  bool m_bFragmentedMp4 = false;  // key frames of such a file are not all known
  bool m_bNetwork = false;  // the source is a URL with a scheme other than "file"
  // The source can carry ICY titles (an HTTP stream opened with them asked for): only then is the library
  // asked after every packet whether a new title came, a look-up by name through all its option tables.
  bool m_bIcyMetadata = false;
  bool m_bSubStreams = true;
  bool m_bVC1SeenTimestamp = false;
  std::vector<bool> m_vCoreStream;  // by stream index; made at open, read-only afterwards
  // Streams that carry their format in their packets, by stream index, watched for changes (demux thread).
  std::map<int, CInbandFormatWatch> m_inbandWatches;
  int m_nProgram = -1;
  // The stereoscopic pair found at open. Start, on the demux thread, may end the joining; the discard levels
  // and the reads follow it on that thread.
  std::atomic<bool> m_bMVC{false};
  std::atomic<int> m_nMVCBaseStream{-1}, m_nMVCExtensionStream{-1};
  CMvcMerger m_MVCQueue;  // the demux thread's
  // Read by the demux thread for every packet while a client's settings change or stream switch writes them.
  std::atomic<bool> m_bVC1Correction{false};
  std::atomic<bool> m_bPGSNotOnlyForced{false};
  std::atomic<int> m_nForcedSubStream{-1};
  // The start of the last packet read; written by the demux thread, read by players' threads.
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  // The markers of the current title; players read them from their own threads while a client switches titles.
  mutable std::mutex m_chapterLock;  // m_chapters, and the title switch that replaces them
  std::vector<DemuxerChapter> m_chapters;
  CTitleList m_titles;
  std::unique_ptr<CFontInstaller> m_pFontInstaller;

  // Written by AbortOpening on another thread while the library polls the callback: the deadline is stored
  // before the flag (release) and read after it (acquire), so a set flag never pairs with a stale deadline.
  std::atomic<int> m_bAbort{0};
  std::atomic<std::int64_t> m_tAbortDeadline{0};
  std::atomic<std::int64_t> m_tOpenStarted{0};
  std::atomic<int> m_openLimitSeconds{20};
  // A pin may change the active streams while the demux thread reads; the demux thread applies the new
  // discard levels before its next read.
  std::atomic<bool> m_bDiscardPending{false};
  // The library grows (and moves) its index while reading and seeking: the information interfaces read it
  // under this lock, which the demux thread holds around each read and each seek.
  mutable std::mutex m_readLock;
  // The container's texts as players read them. The demux thread changes the library's copy while reading
  // (ICY titles, chained Ogg), so players get this copy, refreshed after such changes.
  mutable std::mutex m_metaLock;
  AVDictionary* m_metaSnapshot = nullptr;
};
