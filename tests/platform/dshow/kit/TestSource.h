#pragma once
// CTestSource: a programmable source filter for tests. Its one output pin pushes frames of a given video
// type, size and frame duration from a streaming thread of its own, as fast as downstream takes them (a
// renderer paces them by the clock), and ends the stream after a given number of frames. Each frame starts
// with its frame number (TestMediaTypes.h), so sinks can check that every frame arrived once.
//
// When seekable, the pin answers IMediaSeeking as a file source does: a seek flushes downstream, restarts
// the stream at the frame containing the new position with sample times from 0 again and a new segment,
// and is counted, so tests can see how many seeks reached the source.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphPinCategory.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

inline constexpr CLSID CLSID_TestSource = MakeGuid("6F1D0C20-0000-4000-8000-000000000001");

struct TestSourceConfig {
  TestVideoFormat format;
  int frameCount = 10;  // frames before the end of stream; 0 streams for ever
  bool seekable = true;
  bool capturePin = false;  // the pin tells PIN_CATEGORY_CAPTURE through IKsPropertySet, as a camera's does
  bool fillFrames = false;  // copy a whole picture into every frame, as a capture source does (else the stamp only)
};

class CTestSource;

class CTestSourcePin : public CBaseOutputPin, public IMediaSeeking, public IKsPropertySet {
 public:
  CTestSourcePin(CTestSource* pSource, CCritSec* pLock, HRESULT* phr);
  ~CTestSourcePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // IMediaSeeking (media time only).
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IKsPropertySet: the pin category only.
  HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData) override;
  HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  int Seeks() const { return m_seeks; }
  int FramesDelivered() const { return m_delivered; }
  REFERENCE_TIME SegmentStart();

 private:
  void StartThread();
  void StopThread();
  void StreamLoop();
  // Delivers one frame; false when the stream should pause (end, refusal, decommit).
  bool DeliverFrame(std::uint64_t frame, bool first);
  REFERENCE_TIME Duration() const;

  CTestSource* m_pSource;
  std::thread m_thread;
  std::mutex m_mutex;  // position and the thread's run flag
  std::condition_variable m_cv;
  bool m_bStreaming = false;
  REFERENCE_TIME m_rtStart = 0;  // position the stream (re)starts at
  REFERENCE_TIME m_rtStop = 0;   // 0: the end of the frames
  double m_dRate = 1.0;
  std::atomic<int> m_seeks{0};
  std::atomic<int> m_delivered{0};
};

class CTestSource : public CBaseFilter {
 public:
  static CGraphRef<CTestSource> Create(const TestSourceConfig& config);

  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* OutputPin() { return &m_pin; }
  CTestSourcePin& Pin() { return m_pin; }
  const TestSourceConfig& Config() const { return m_config; }
  const std::vector<BYTE>& Picture() const { return m_picture; }

 private:
  explicit CTestSource(const TestSourceConfig& config);

  CCritSec m_csFilter;
  TestSourceConfig m_config;
  std::vector<BYTE> m_picture;  // what fillFrames copies
  CTestSourcePin m_pin;
};
