#pragma once
// CTransInPlaceFilter: a transform that works on the sample it receives and delivers that same sample, so
// both connections share one allocator and no byte is copied.
//
// The pins offer the types of the filter on the other side and accept what the other side accepts (after
// the filter's CheckInputType). Whenever one side connects while the other is connected, the other side
// is reconnected through the graph (ReconnectEx) with the new type, so that both carry the same type and
// the upstream pin picks up the downstream allocator; outside a graph that reconnection fails, and so
// does the connection that asked for it. The input is reconnected once the output's Connect has let go of
// the filter lock: the reconnection locks the upstream pin, which locks this filter on its way back, and
// holding our lock across it would take the two locks in both orders.
// When the two sides end up with different allocators (an upstream that insists on its own, or read-only
// samples of a filter that modifies data), each sample is copied into a buffer of the output allocator
// first.
#include <atomic>

#include "platform/dshow/base/TransformFilter.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  // The downstream allocator once the output is connected.
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  // The types of the pin downstream; VFW_E_NOT_CONNECTED while the output is not connected.
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  // The base connection, then the input's reconnection (see above); a failed reconnection undoes the
  // connection.
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  // The types of the pin upstream; VFW_E_NOT_CONNECTED while the input is not connected.
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;

  // Keeps the allocator the input side agreed on (one reference).
  void SetAllocator(IMemAllocator* pAllocator);

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  // bModifiesData: the transform writes into the samples, so read-only samples must be copied first.
  CTransInPlaceFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

  CTransformInputPin* MakeInputPin(HRESULT* phr) override;
  CTransformOutputPin* MakeOutputPin(HRESULT* phr) override;

  // The in-place transform a derived filter provides: S_OK delivers the sample, S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* pSample) = 0;
  using CTransformFilter::Transform;

  // Both sides carry one type: nothing to check between them.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  // Types come from the peers, never from the filter.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // The upstream allocator's count and size (at least one buffer of one byte).
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  // A completed input reconnects the output when their types differ (see above).
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
  HRESULT Receive(IMediaSample* pSample) override;

  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }
  // The samples have to be copied between the two allocators.
  bool UsingDifferentAllocators() const;

 protected:
  // A buffer of the output allocator holding the source's data and properties; NULL when none was got or
  // the data does not fit.
  IMediaSample* Copy(IMediaSample* pSource);
  // After the output connected: the input again with the output's type (not while the input is itself
  // completing a connection that reconnects the output).
  HRESULT ReconnectInput();

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;

  bool m_bModifiesData;
  std::atomic<bool> m_bInputCompleting{false};
};
