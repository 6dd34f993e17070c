#pragma once
// COrnSplitter: the splitter filter. It opens a source (from its input pin's upstream reader; the source
// filter derived from it opens a path or URL), builds one output pin per chosen stream, and while paused or
// running pulls packets from the demuxer on its demux thread and hands them to the pins. It answers seeking,
// stream selection, its settings and the fill of its queues.
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/core/AMThread.h"
#include "platform/dshow/core/MediaType.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/dshow/core/ReaderInterfaces.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "splitter/BaseDemuxer.h"
#include "splitter/SplitterInterfaces.h"
#include "splitter/SplitterSettings.h"

class COrnFDemuxer;
class COrnInputPin;
class COrnOutputPin;

class COrnSplitter : public CBaseFilter,
                     public CAMThread,
                     public IMediaSeeking,
                     public IAMStreamSelect,
                     public ISpecifyPropertyPages,
                     public IObjectWithSite,
                     public ISplitterSettingsOwner {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  COrnSplitter(LPUNKNOWN pUnk, HRESULT* phr);
  ~COrnSplitter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IBaseFilter
  HRESULT GetClassID(CLSID* pClsID) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override { return GetTimeFormat(pFormat); }
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override { return IsFormatSupported(pFormat); }
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override { return GetDuration(pStop); }
  HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override {
    return SetPositionsInternal(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
  }
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;
  // caller: the filter or the output pin that forwards the request.
  HRESULT SetPositionsInternal(const void* caller, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                               DWORD dwStopFlags);

  // IAMStreamSelect
  HRESULT Count(DWORD* pcStreams) override;
  HRESULT Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
               IUnknown** ppObject, IUnknown** ppUnk) override;
  HRESULT Enable(LONG lIndex, DWORD dwFlags) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
  // IObjectWithSite
  HRESULT SetSite(IUnknown* pUnkSite) override;
  HRESULT GetSite(REFIID riid, void** ppvSite) override;
  // What IBufferInfo reports: the output pins and the fill of each one's queue.
  int GetOutputPinCount();
  HRESULT GetQueueFill(int index, int* packets, int* bytes);

  // ISplitterSettingsOwner
  IUnknown* GetOwner() override { return CUnknown::GetOwner(); }
  CDemuxerRef GetDemuxer() override;
  void RecomputeQueueLimits() override;
  AM_MEDIA_TYPE* GetOutputPinMediaType(int streamId) override;
  IFilterGraph* GetFilterGraph() override;
  std::vector<GraphFilterInfo> GetGraphFilters() override;

  // What the pins ask.
  IOrnFSettingsInternal* Settings() { return &m_settings; }
  // True when a connected, non-subtitle pin of the current pass has fewer packets than its low water.
  bool SomeStreamingPinRunsDry();
  void SetClsidDisguise(bool on) { m_bClsidDisguise = on; }
  // Opening from the input pin, once its connection completes; closing when it breaks.
  HRESULT OpenFromInputPin();
  HRESULT CloseSource();
  // The host program's executable name; tests set another one to reach its rules.
  void SetHostExe(const std::u16string& name) { m_strHostExe = name; }

 protected:
  // Hidden from GetPinCount's count only by the source filter, which has no input pin.
  COrnInputPin* m_pInputPin = nullptr;
  std::u16string m_strFileName;

  bool IsHostBlacklisted() const;
  HRESULT BuildOutputs();
  HRESULT TakeOutputsDown();
  // Makes a demuxer, opens it through `open` and builds the outputs; after a failure neither a demuxer nor
  // pins are left. While the open runs the demuxer can already be aborted, from any thread.
  HRESULT OpenDemuxer(const std::function<HRESULT(COrnFDemuxer*)>& open);
  // The AbortOpening of the demuxer being opened, else of the current one; E_UNEXPECTED without either.
  HRESULT AbortDemuxer(int abort, int seconds);
  void ReleaseDemuxer();
  HRESULT StopStreaming();

  CCritSec m_csFilter;  // the filter lock: state changes, Load, seeking, stream switching
  std::map<std::string, std::string> m_mapFormats;  // the demuxer's formats, filled once
  CSplitterSettings m_settings;  // after m_mapFormats: it lists the formats

  // IBufferInfo as an object of its own: its GetPinCount counts output pins only, while the filter's counts
  // the input pin too.
  class CBufferInfo : public IBufferInfo {
   public:
    explicit CBufferInfo(COrnSplitter* filter) : m_filter(filter) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_filter->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_filter->AddRef(); }
    ULONG Release() override { return m_filter->Release(); }
    int GetPinCount() override { return m_filter->GetOutputPinCount(); }
    HRESULT GetQueueFill(int index, int* packets, int* bytes) override {
      return m_filter->GetQueueFill(index, packets, bytes);
    }
    int GetPriorityClass() override { return 0; }

   private:
    COrnSplitter* m_filter;
  } m_bufferInfo{this};
  // One reference held through its non-delegating unknown. Changed under the filter lock and m_demuxReach
  // both: the filter's own calls read it under the filter lock; a client's thread that must not wait out an
  // open (a query, an abort) reads it under m_demuxReach, with a reference of its own (GetDemuxer).
  CBaseDemuxer* m_pDemux = nullptr;

  // Guards m_pOpeningDemux and every change of m_pDemux, so that an abort from another thread (which never
  // takes the filter lock: an open holds it for as long as it blocks) reaches a demuxer that is still alive.
  // Taken after the filter lock, never before it; nothing is called under it that takes another lock.
  std::mutex m_demuxReach;
  CBaseDemuxer* m_pOpeningDemux = nullptr;  // the demuxer an open is running on; no reference of its own

  DWORD ThreadProc() override;

 private:
  enum Command : DWORD { CMD_EXIT = 0, CMD_SEEK = 1 };
  HRESULT DemuxPass(DWORD lastCommand, bool* exit);
  HRESULT DeliverPacket(Packet* pPacket);
  void SeekDemuxer();
  // A switch of a pin from the stream it carries to another of its type, with copies of that one's types.
  struct StreamSwitch {
    int oldPid = 0;
    int newPid = 0;
    std::vector<CMediaType> mtypes;
  };
  enum class EnableStep { kNothing, kAlreadyCarried, kSwitch, kTitleChanged };
  // Under the filter lock: what IAMStreamSelect::Enable of that index does (and the switch it asks for).
  EnableStep FindEnableStepLocked(LONG index, StreamSwitch* to);
  HRESULT SwitchStream(const StreamSwitch& to);
  void RenewForcedSubtitlePin();
  std::list<std::string> PreferredAudioLanguages();
  std::list<SubtitleSelector> SubtitleSelectors();
  COrnOutputPin* FindPinForStream(int pid);
  std::vector<COrnOutputPin*> OutputPinsSnapshot();
  void BeginFlushOutputs();
  void EndFlushOutputs();

  mutable CCritSec m_csPinList;  // the three pin lists
  std::vector<COrnOutputPin*> m_vOutputPins;
  std::vector<COrnOutputPin*> m_vStreamingPins;
  std::vector<COrnOutputPin*> m_vDetachedPins;

  std::u16string m_strHostExe;
  std::atomic<bool> m_bStreamingStarted{false};
  std::atomic<bool> m_bClsidDisguise{false};

  // Positions (100 ns). Read by the demux thread and the client's thread: atomics.
  std::atomic<REFERENCE_TIME> m_rtSegmentStart{0};
  std::atomic<REFERENCE_TIME> m_rtSegmentStop{0};
  std::atomic<REFERENCE_TIME> m_rtPosition{0};
  // m_rtPosition is where the last seek put the stream, not yet moved on by reading: only then does a seek
  // to that same place have nothing to do. Reading runs ahead of what is shown by the pins' queues, so a
  // seek to the read position is a real seek.
  std::atomic<bool> m_bPositionFromSeek{true};
  std::atomic<REFERENCE_TIME> m_rtPendingStart{0};
  std::atomic<REFERENCE_TIME> m_rtPendingStop{0};
  REFERENCE_TIME m_rtRequestedStart = Packet::INVALID_TIME;  // under the filter lock
  REFERENCE_TIME m_rtRequestedStop = Packet::INVALID_TIME;
  std::set<const void*> m_setPositionCallers;
  std::atomic<bool> m_bStopGiven{false};
  std::atomic<double> m_dPlayRate{1.0};
  // The demux thread's own.
  REFERENCE_TIME m_rtJumpOffset = Packet::INVALID_TIME;
  std::set<int> m_setDiscontinuitySent;

  CAMEvent m_evStreamingStarted{TRUE};
  CAMEvent m_evFlushDone{FALSE};
  std::atomic<bool> m_bSeekFlush{false};

  IUnknown* m_pSite = nullptr;
};
