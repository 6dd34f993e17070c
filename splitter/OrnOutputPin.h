#pragma once
// COrnOutputPin: the output pin of one stream type ("Video", "Audio", "Subtitle"). It offers its stream's
// media types, allocates with its own packet allocator when the downstream pin lets it (no payload copy), and
// decouples the demux thread from downstream: the demux thread queues packets (waiting while the queue is
// full), the stream parser reshapes them on the way in, and the pin's own delivery thread sends them on.
#include <atomic>
#include <memory>
#include <vector>

#include "include/MediaSideData.h"
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/core/AMThread.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "splitter/PacketFifo.h"
#include "splitter/SplitterInterfaces.h"
#include "splitter/StreamParser.h"

class COrnSplitter;

class COrnOutputPin : public CBaseOutputPin,
                      public CAMThread,
                      public IOrnPinInfo,
                      public IBitRateInfo,
                      public IMediaSideData,
                      public IMediaSeeking {
 public:
  COrnOutputPin(const std::vector<AM_MEDIA_TYPE>& mts, LPCWSTR pName, COrnSplitter* pFilter, CCritSec* pLock,
                HRESULT* phr, int streamType, const char* container);
  ~COrnOutputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  // The connection type is copied under m_csPin, which the delivery thread holds when it replaces the type at
  // an in-band change (the base copies it under the filter lock only).
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // IOrnPinInfo
  DWORD GetStreamFlags() override;
  int GetPixelFormat() override;
  int GetInterfaceLevel() override { return 1; }
  int GetHasBFrames() override;
  // IBitRateInfo
  DWORD GetCurrentBitRate() override { return m_nCurrentBitRate; }
  DWORD GetAverageBitRate() override { return m_nAverageBitRate; }
  // IMediaSideData: the stream's side data from the demuxer.
  HRESULT SetSideData(GUID, const BYTE*, size_t) override { return E_NOTIMPL; }
  HRESULT GetSideData(GUID guidType, const BYTE** pData, size_t* pSize) override;
  // IMediaSeeking: the filter's, with this pin as the caller of SetPositions.
  HRESULT GetCapabilities(DWORD* p) override;
  HRESULT CheckCapabilities(DWORD* p) override;
  HRESULT IsFormatSupported(const GUID* p) override;
  HRESULT QueryPreferredFormat(GUID* p) override;
  HRESULT GetTimeFormat(GUID* p) override;
  HRESULT IsUsingTimeFormat(const GUID* p) override;
  HRESULT SetTimeFormat(const GUID* p) override;
  HRESULT GetDuration(LONGLONG* p) override;
  HRESULT GetStopPosition(LONGLONG* p) override;
  HRESULT GetCurrentPosition(LONGLONG* p) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // On the demux thread: takes the packet (null: end of stream), waiting while the queue is full. 0 while the
  // pin takes packets; otherwise the reason it does not (flushing, a failed delivery, no delivery thread).
  HRESULT QueuePacket(Packet* pPacket);
  void UpdateQueueLimits();
  void SetMediaTypes(const std::vector<CMediaType>& mts);
  void SetPendingType(const AM_MEDIA_TYPE* pmt);
  void GetQueueFill(int* packets, int* bytes) const;
  std::size_t QueuedPackets() const { return m_queue.Count(); }
  bool IsSubtitlePin();
  // A new copy of the type the pin delivers now: the connection type, or the last one changed in band, which
  // the delivery thread writes.
  AM_MEDIA_TYPE* CopyDeliveredType();

  int m_nStreamId = 0;  // changed under the splitter's pin-list lock once the pin is listed
  const int m_nStreamType;
  // Written by the demux thread only.
  REFERENCE_TIME m_rtLastStart = Packet::INVALID_TIME;
  int LowWater() const { return m_nLowWater; }

 protected:
  DWORD ThreadProc() override;
  virtual HRESULT DeliverPacket(Packet* pPacket);

 private:
  enum class Taken { kNothing, kDelivered, kDropped };
  // Takes the next packet off the queue, under m_csDelivery, and delivers it (*hr is what delivery gave) or,
  // once delivery has failed or a flush is under way, drops it. *left: the packets the queue held before.
  Taken TakeNextPacket(HRESULT* hr, std::size_t* left);
  HRESULT CopyIntoSample(Packet* pPacket, IMediaSample** ppSample);
  void CountBitRate(const Packet* pPacket);
  bool QueueHasRoom();
  void QueueSubtitleClear();
  bool SubtitleClearRendererDownstream();

  COrnSplitter* m_pSplitter;
  CCritSec m_csPin;  // the media types, the pending type, m_mtCurrent and changes of the connection's type
  std::vector<CMediaType> m_vMediaTypes;
  std::unique_ptr<CMediaType> m_pPendingType;
  CMediaType m_mtCurrent;

  CPacketFifo m_queue;
  CStreamParser m_parser;

  // Shared between the demux thread, the delivery thread and the client's flush calls.
  std::atomic<HRESULT> m_hrDeliver{S_OK};
  std::atomic<bool> m_bFlushing{false};
  std::atomic<bool> m_bFlushSeen{false};
  CAMEvent m_evFlushEnd{TRUE};
  // Held by the delivery thread from taking a packet off the queue until the sink has returned from it. The end
  // of a flush takes it too, so a packet of the old position that was on its way when the flush began has been
  // turned away before the sink leaves its flushing state, and never arrives after the seek.
  CCritSec m_csDelivery;
  // Wake the other side of the queue early; the demux thread still looks again every few milliseconds, so a
  // flush, a failure or another pin running dry is seen without them.
  CAMEvent m_evQueueRoom{FALSE};
  CAMEvent m_evPacketQueued{FALSE};
  // Set by Inactive before it asks the delivery thread to end: an idle delivery thread then looks for the
  // request every millisecond instead of sleeping until the next packet.
  std::atomic<bool> m_bStopWanted{false};
  std::atomic<int> m_nLowWater{50};
  std::atomic<int> m_nMaxPackets{350};
  std::atomic<long long> m_nMaxBytes{256LL << 20};
  int m_nMinBuffers = 1;
  std::atomic<bool> m_bPacketSamples{false};

  // Bit rate, on the delivery thread.
  long long m_llTotalBytes = 0;
  REFERENCE_TIME m_rtTotalTime = 0;
  long long m_llPeriodBytes = 0;
  REFERENCE_TIME m_rtPeriodStart = Packet::INVALID_TIME;
  // A new segment restarts the bit-rate period: the demux thread asks, the delivery thread does it at its next
  // packet.
  std::atomic<bool> m_bRestartPeriod{false};
  std::atomic<DWORD> m_nCurrentBitRate{0};
  std::atomic<DWORD> m_nAverageBitRate{0};
};
