#pragma once
// CBaseOutputPin: an output pin that delivers samples through the peer's IMemInputPin.
//   CheckConnect     the peer must answer IMemInputPin (kept while connected);
//   CompleteConnect  DecideAllocator: the peer's allocator first, then a CMemAllocator of our own, each
//                    sized by DecideBufferSize and handed to the peer with NotifyAllocator;
//   BreakConnect     decommits and releases the allocator, releases the peer's IMemInputPin;
//   Active/Inactive  commit/decommit the allocator (decommit wakes a thread waiting for a buffer).
// The Deliver* helpers pass samples and stream events to the peer (VFW_E_NOT_CONNECTED without one).
#include "platform/dshow/base/BasePin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* pReceivePin) override;
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  // Sizes the allocator; pProperties holds the peer's requirements (alignment at least 1).
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) = 0;
  // A new CMemAllocator with one reference.
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  // A free sample of the agreed allocator; waits for one unless AM_GBF_NOWAIT. E_NOINTERFACE without.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Stream events come from upstream, which an output pin has none of.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // one reference held while connected
  IMemInputPin* m_pInputPin = nullptr;    // the peer's, one reference held while connected
};
