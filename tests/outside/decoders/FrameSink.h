#pragma once
// CFrameSink: a renderer for decoder tests that keeps a copy of every sample's bytes with its times, takes
// only the types a predicate accepts, and counts ends of stream. Samples arrive on the pushing thread.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/core/GraphRef.h"

inline constexpr CLSID CLSID_TestFrameSink = MakeGuid("6F1D0C20-0000-4000-8000-0000000000D2");

struct SinkSample {
  std::vector<BYTE> bytes;
  bool hasTime = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool discontinuity = false;
};

class CFrameSink;

class CFrameSinkPin : public CBaseInputPin {
 public:
  CFrameSinkPin(CFrameSink* pSink, CCritSec* pLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;

 private:
  CFrameSink* m_pSink;
};

class CFrameSink : public CBaseFilter {
 public:
  using AcceptType = std::function<bool(const CMediaType&)>;
  static CGraphRef<CFrameSink> Create(AcceptType accept);

  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* InputPin() { return &m_pin; }
  const CMediaType& ConnectedType() { return m_pin.CurrentMediaType(); }

  std::vector<SinkSample> Samples();
  int EndOfStreams();
  // All sample bytes back to back (sound).
  std::vector<BYTE> Joined();

  bool Accepts(const CMediaType& mt) const { return !m_accept || m_accept(mt); }
  void Record(IMediaSample* pSample);
  void OnEndOfStream();

 private:
  explicit CFrameSink(AcceptType accept);

  CCritSec m_csFilter;
  CFrameSinkPin m_pin;
  AcceptType m_accept;
  std::mutex m_mutex;
  std::vector<SinkSample> m_samples;
  int m_endOfStreams = 0;
};
