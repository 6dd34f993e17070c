#pragma once
// CBaseInputPin: an input pin that receives samples through IMemInputPin.
//   GetAllocator     offers a CMemAllocator of its own (made on first request);
//   NotifyAllocator  keeps the allocator the upstream pin decided on, and whether samples are read-only;
//   Receive          checks that the pin may stream (VFW_E_WRONG_STATE when stopped, S_FALSE while
//                    flushing, VFW_E_RUNTIME_ERROR after a runtime error), reads the sample's properties
//                    into SampleProps, and checks a type change with CheckMediaType: a refused type stops
//                    the stream (end of stream, EC_ERRORABORT) and gives VFW_E_INVALIDMEDIATYPE.
// Derived pins call the base Receive first and do their work when it answers S_OK.
// BreakConnect and Inactive decommit the allocator, which releases an upstream thread waiting for a buffer.
#include <atomic>

#include "platform/dshow/base/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  // IMemInputPin, then the base pin.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT Receive(IMediaSample* pSample) override;
  // Receive for each sample in turn, stopping at the first answer other than S_OK.
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  // S_OK when a connected output pin of this filter delivers to a pin that can block (or there is no
  // output pin); S_FALSE otherwise.
  HRESULT ReceiveCanBlock() override;

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // S_OK when a sample may be processed now; see Receive.
  virtual HRESULT CheckStreaming();
  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  // The properties of the sample being received (valid during Receive).
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // one reference held
  BOOL m_bReadOnly = FALSE;
  std::atomic<BOOL> m_bFlushing{FALSE};  // set by the client's thread, read by the streaming thread
  AM_SAMPLE2_PROPERTIES m_SampleProps{};
};

// A new CMemAllocator, handed out with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
