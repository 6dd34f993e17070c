#pragma once
// CBaseDemuxer: the contract between the splitter filters and their demuxer. The filter opens a source
// through it, reads the three stream lists, chooses and activates streams, pulls packets on its demux
// thread and seeks. It is a CUnknown: the filter holds it through its non-delegating unknown and releases that
// to destroy it; the interfaces a demuxer exposes count their references on it. Operations keep their slot
// order; those without a body here are supplied by every demuxer.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "include/MediaSideData.h"
#include "platform/base/CriticalSection.h"
#include "platform/com/CUnknown.h"
#include "splitter/Packet.h"
#include "splitter/StreamInfo.h"

extern "C" {
#include <libavcodec/packet.h>
}

struct IOrnFSettingsInternal;

// Pseudo pids of the subtitle list: "No subtitles" and "Forced Subtitles (auto)".
inline constexpr int NO_SUBTITLE_PID = -1;
inline constexpr int FORCED_SUBTITLE_PID = -2;

// One entry of the subtitle choice rules ("*" in a language matches any language).
struct SubtitleSelector {
  std::string audioLanguage;
  std::string subtitleLanguage;
  std::string trackNameMatch;
  DWORD flags = 0;
};

class CBaseDemuxer : public CUnknown {
 public:
  enum StreamType { video = 0, audio = 1, subtitle = 2, unknown = 3 };

  struct stream {
    std::unique_ptr<CStreamInfo> streamInfo;
    int pid = 0;
    std::string language = "und";
    std::string trackName;
    DWORD lcid = 0;
    // The library's stream side data, copied in when asked for (GetSideData); null and 0 until then.
    MediaSideDataFFMpeg sideData{nullptr, 0};
  };
  // Records in the order they were added; clearing a list deletes their stream info.
  using CStreamList = std::deque<stream>;

  CBaseDemuxer(const char* pName, CCriticalSection* pLock);

  // Tests IKeyFrameInfo, ITrackInfo (only while ExposesTrackInfo()), IAMExtendedSeeking, IAMMediaContent,
  // IPropertyBag, IDSMResourceBag and IUnknown, in that order.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ~CBaseDemuxer() override;

  // 1-8
  virtual HRESULT Open(const WCHAR* pszFileName) = 0;
  virtual HRESULT Start() { return E_NOTIMPL; }
  virtual HRESULT AbortOpening(int /*abort*/, int /*seconds*/) { return E_NOTIMPL; }
  virtual REFERENCE_TIME GetDuration() const = 0;
  // S_OK with a packet, S_FALSE for nothing this time, a failure at the end or on error.
  virtual HRESULT GetNextPacket(Packet** ppPacket) = 0;
  virtual HRESULT Seek(REFERENCE_TIME rTime) = 0;
  virtual HRESULT Reset() = 0;
  virtual const char* GetContainerFormat() const = 0;
  // 9-13: timestamps and titles
  virtual BOOL HasTimestampDiscontinuities() const { return FALSE; }
  virtual HRESULT SetTitle(int /*idx*/) { return E_NOTIMPL; }
  virtual int GetTitle() { return 0; }
  virtual HRESULT GetTitleInfo(int /*idx*/, REFERENCE_TIME* /*rtDuration*/, WCHAR** /*ppszName*/) {
    return E_NOTIMPL;
  }
  virtual int GetNumTitles() { return 0; }
  // 14-19: activation and per-stream queries
  virtual HRESULT SetActiveStream(StreamType type, int pid);
  virtual void SettingsChanged(IOrnFSettingsInternal* /*pSettings*/) {}
  virtual DWORD GetStreamFlags(DWORD /*pid*/) { return 0; }
  virtual int GetPixelFormat(DWORD /*pid*/) { return -1; }
  virtual int GetHasBFrames(DWORD /*pid*/) { return -1; }
  virtual HRESULT GetSideData(DWORD /*pid*/, GUID /*guidType*/, const BYTE** /*pData*/, size_t* /*pSize*/) {
    return E_NOTIMPL;
  }
  // 20-23: the lists and the stream choice
  virtual const CStreamList* GetStreams(StreamType type);
  virtual const stream* SelectVideoStream() = 0;
  virtual const stream* SelectAudioStream(std::list<std::string> prefLanguages) = 0;
  virtual const stream* SelectSubtitleStream(std::list<SubtitleSelector> subtitleSelectors,
                                             std::string audioLanguage) = 0;

  // The first record with that pid, searching the video, audio and subtitle lists in order; null if none.
  const stream* FindStream(int pid) const;
  int GetActiveStreamId(StreamType type) const { return m_activeStreams[type]; }

 protected:
  // The demuxer's own interfaces: the pointer to hand out for riid, or null. The base fixes the order.
  virtual void* GetDemuxerInterface(REFIID /*riid*/) { return nullptr; }
  virtual bool ExposesTrackInfo() const { return true; }

  CCriticalSection* m_pLock;
  CStreamList m_streams[unknown];
  // Read by the demux thread for every packet while a client's stream switch changes them: each one is an
  // atomic int that reads and assigns like a plain one.
  struct ActiveStreamId {
    std::atomic<int> pid{-1};
    operator int() const { return pid.load(); }
    ActiveStreamId& operator=(int value) {
      pid.store(value);
      return *this;
    }
  };
  ActiveStreamId m_activeStreams[unknown];
};
