#pragma once
// CRecordingSink: a renderer for tests that records every sample it receives (frame stamp, times, length,
// flags) and every stream event, without waiting for the clock. It behaves as a renderer towards the graph:
// it has no output pin and reports EC_COMPLETE at the end of stream once the graph runs (an end of stream
// while stopped or flushing is ignored).
//
// Tests may make it refuse types (to exercise intelligent connect) and hold its streaming thread inside
// Receive (to show that stop and flush release a thread blocked in delivery).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/core/GraphRef.h"

inline constexpr CLSID CLSID_TestRecordingSink = MakeGuid("6F1D0C20-0000-4000-8000-000000000002");

struct RecordedSample {
  std::uint64_t stamp = 0;  // the frame stamp at the start of the data (UINT64_MAX when shorter than 8 bytes)
  bool hasTime = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  LONG length = 0;
  bool discontinuity = false;
};

class CRecordingSink;

class CRecordingSinkPin : public CBaseInputPin {
 public:
  CRecordingSinkPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CRecordingSink* m_pSink;
};

class CRecordingSink : public CBaseFilter {
 public:
  using AcceptType = std::function<bool(const CMediaType&)>;

  // accept: which types the input pin takes; every type when empty.
  static CGraphRef<CRecordingSink> Create(AcceptType accept = {});

  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* InputPin() { return &m_pin; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  std::vector<RecordedSample> Samples();
  int EndOfStreams();
  int Flushes();
  std::vector<REFERENCE_TIME> SegmentStarts();
  void Clear();
  // Waits until at least count samples, or at least count ends of stream, were recorded.
  bool WaitForSamples(size_t count, DWORD ms);
  bool WaitForEndOfStreams(int count, DWORD ms);

  // While held, Receive waits (after recording) until released, stopped or flushed.
  void HoldDelivery(bool hold);
  // A streaming thread waits in Receive because of the hold.
  bool WaitUntilBlocked(DWORD ms);

  // The pin's work, on the streaming thread.
  HRESULT Record(IMediaSample* pSample, const AM_SAMPLE2_PROPERTIES& props);
  void OnEndOfStream();
  void OnFlush(bool begin);
  void OnNewSegment(REFERENCE_TIME tStart);
  bool Accepts(const CMediaType& mt) const { return !m_accept || m_accept(mt); }

 private:
  explicit CRecordingSink(AcceptType accept);
  template <class Pred>
  bool WaitFor(DWORD ms, Pred pred);

  CCritSec m_csFilter;
  CRecordingSinkPin m_pin;
  AcceptType m_accept;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  FILTER_STATE m_sinkState = State_Stopped;
  bool m_bFlushing = false;
  bool m_bHold = false;
  bool m_bBlocked = false;
  bool m_bEndOfStream = false;
  bool m_bCompleteSent = false;
  std::vector<RecordedSample> m_samples;
  std::multiset<std::size_t> m_awaitedCounts;  // of the threads in WaitForSamples
  int m_endOfStreams = 0;
  int m_flushes = 0;
  std::vector<REFERENCE_TIME> m_segmentStarts;
};
