#pragma once
// CTransformFilter: one input pin, one output pin, and a Transform from an input sample into a new output
// sample of the output pin's allocator. The derived filter says which types it takes (CheckInputType),
// which output types go with an input type (CheckTransform), which output types it offers (GetMediaType)
// and how big the output buffers are (DecideBufferSize).
//
// The output pin connects only after the input pin. Stream events (end of stream, flushes, new segments)
// pass from the input pin to the output pin's peer. Transform answering S_FALSE drops the sample (Receive
// still answers S_OK, and the graph hears EC_QUALITY_CHANGE once); a failure is returned to the upstream.
// The pins are made on first use of GetPin, so a derived filter may make its own instead.
//
// Locks: m_csFilter (the filter lock) for state changes and flushing; m_csReceive serialises Receive,
// EndOfStream, StartStreaming and StopStreaming. Stop decommits the input pin before taking m_csReceive,
// which releases an upstream thread waiting for a buffer of ours.
#include <atomic>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/base/BaseOutputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  HRESULT QueryId(LPWSTR* Id) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // The filter's CheckInputType, and CheckTransform against the output type when the output is connected.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;

  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Receive(IMediaSample* pSample) override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
  ~CTransformOutputPin() override;

  // IMediaSeeking goes upstream through the input pin (a CPosPassThru made on first request).
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT QueryId(LPWSTR* Id) override;

  // E_UNEXPECTED while the input pin is not connected.
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // The filter's CheckTransform against the input type; E_INVALIDARG while the input is not connected.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  // The filter's types once the input is connected; none before.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // To the filter's AlterQuality; what it leaves (S_FALSE) goes to the quality sink or upstream.
  HRESULT Notify(IBaseFilter* pSender, Quality q) override;

 protected:
  CTransformFilter* m_pTransformFilter;
  IUnknown* m_pPosition = nullptr;  // the aggregated CPosPassThru
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;

  HRESULT Stop() override;
  HRESULT Pause() override;

  // What a derived filter provides.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

  // The two pins GetPin makes on first use; a derived filter may make its own kinds.
  virtual CTransformInputPin* MakeInputPin(HRESULT* phr);
  virtual CTransformOutputPin* MakeOutputPin(HRESULT* phr);

  // Hooks with defaults that do nothing.
  virtual HRESULT StartStreaming();
  virtual HRESULT StopStreaming();
  // S_FALSE: the filter leaves the quality message to others.
  virtual HRESULT AlterQuality(Quality q);
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
  virtual HRESULT BreakConnect(PIN_DIRECTION dir);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

  // The streaming path, called by the input pin.
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

 protected:
  // A buffer of the output allocator carrying the input sample's times and flags.
  virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  friend class CTransformInputPin;
  friend class CTransformOutputPin;

  BOOL m_bEOSDelivered = FALSE;
  // Written by the streaming thread under m_csReceive and reset by Pause under m_csFilter alone (taking
  // m_csReceive there could wait behind a Receive held downstream), so both are atomic.
  std::atomic<BOOL> m_bSampleSkipped{FALSE};
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};
