#pragma once
// CCapturePin: the output pin the three source filters (Feedgate, Screenline, Stillcast) share. It is the
// filter's only pin, named "~Capture", offering and accepting one current media type, and it answers, next
// to IPin, IAMStreamConfig, IKsPropertySet (the capture pin category), IQualityControl and the filter's own
// interface (CustomInterface, from the derived pin).
//
// All its interfaces share one count that starts at 0 and never destroys the pin: the filter owns its pin
// and deletes it in its own destructor. Release at 0 answers 0 and changes nothing. (Holding a pin
// interface therefore does not keep the filter alive; the program releases pin interfaces first.)
//
// Each sample gets start = the running stream time and stop = start + the current frame duration; the
// running time moves on to stop.
#include <atomic>

#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPinCategory.h"

class CCapturePin : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  CCapturePin(const char* pObjectName, HRESULT* phr, CSource* pFilter);

  // IUnknown, on the pin's shared count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  ULONG NonDelegatingAddRef() override { return AddRef(); }
  ULONG NonDelegatingRelease() override { return Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKsPropertySet: the pin category, read only.
  HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData) override;
  HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // IQualityControl: the sources take no quality messages.
  HRESULT Notify(IBaseFilter* pSender, Quality q) override;

  // IAMStreamConfig: a fresh copy of the current type. The other methods are each source's own.
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;

  // The current type is the only one offered and accepted.
  HRESULT GetMediaType(CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;

  // Count and alignment 0 become 1, the size is the current frame's image size, one byte of prefix.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

  void ResetStreamTime() { m_rtStream = 0; }
  ULONG RefCount() const { return m_cRef; }

 protected:
  // The filter's own interface; E_NOINTERFACE for any other IID.
  virtual HRESULT CustomInterface(REFIID riid, void** ppv) = 0;
  // Times the sample and marks it a sync point, as FillBuffer does before writing the picture.
  void StampSample(IMediaSample* pSample);
  const VIDEOINFOHEADER* CurrentFormat() const;
  // The filter is paused or running: its streaming thread reads the type and the frame settings without a
  // lock, so the sources' setters refuse to change them then (VFW_E_NOT_STOPPED). They hold the filter's
  // state lock (StateLock) from this check to their last write: a Pause, which starts the streaming thread
  // under that lock, then comes either before the check or after the writes, never between.
  bool Streaming() const { return m_pFilter->IsActive(); }
  CCritSec* StateLock() const { return m_pFilter->pStateLock(); }

  CMediaType m_mtCurrent;
  std::atomic<REFERENCE_TIME> m_rtStream{0};

 private:
  std::atomic<ULONG> m_cRef{0};
};
