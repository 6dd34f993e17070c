/*
 * Serves the pin's negotiation and sample timing from one media type, m_mtCurrent. GetFormat and
 * GetMediaType hand it out and CheckMediaType compares against it, while DecideBufferSize and
 * StampSample read the image size and frame duration through CurrentFormat. Interface queries all
 * end in NonDelegatingQueryInterface, which tries the pin's own interfaces, then the derived
 * pin's, then the base class.
 */
#include "filters/common/CapturePin.h"

#include <cstring>

#include "platform/dshow/core/FormatRecords.h"

CCapturePin::CCapturePin(const char* pObjectName, HRESULT* phr, CSource* pFilter)
    : CSourceStream(pObjectName, phr, pFilter, u"~Capture") {}

HRESULT CCapturePin::QueryInterface(REFIID riid, void** ppv) { return NonDelegatingQueryInterface(riid, ppv); }

ULONG CCapturePin::AddRef() { return ++m_cRef; }

// A failed exchange reloads count, so the test against 0 is repeated with the fresh value. A plain
// decrement at 0 would wrap the unsigned count round to its maximum.
ULONG CCapturePin::Release() {
  ULONG count = m_cRef.load();
  while (count > 0 && !m_cRef.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? count - 1 : 0;
}

HRESULT CCapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  // IUnknown is reached through several bases; going by way of IPin picks one of them, so each
  // query yields the same identity pointer.
  if (riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
  if (CustomInterface(riid, ppv) == S_OK) return S_OK;
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT CCapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                         DWORD* pcbReturned) {
  return GetPinCategoryProperty(PIN_CATEGORY_CAPTURE, guidPropSet, dwPropID, pPropData, cbPropData, pcbReturned);
}

HRESULT CCapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinCategorySupport(guidPropSet, dwPropID, pTypeSupport);
}

HRESULT CCapturePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CCapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) return E_POINTER;
  *ppmt = CreateMediaType(&m_mtCurrent);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapturePin::GetMediaType(CMediaType* pMediaType) {
  *pMediaType = m_mtCurrent;
  return S_OK;
}

HRESULT CCapturePin::CheckMediaType(const CMediaType* pMediaType) {
  return pMediaType != nullptr && *pMediaType == m_mtCurrent ? S_OK : E_FAIL;
}

const VIDEOINFOHEADER* CCapturePin::CurrentFormat() const {
  // A format block too short for the header gives null instead of a read past its end.
  // DecideBufferSize then fails, and StampSample uses a duration of 0.
  if (m_mtCurrent.FormatLength() < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(m_mtCurrent.Format());
}

HRESULT CCapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  const VIDEOINFOHEADER* format = CurrentFormat();
  if (format == nullptr) return E_UNEXPECTED;
  if (pRequest->cBuffers == 0) pRequest->cBuffers = 1;
  if (pRequest->cbAlign == 0) pRequest->cbAlign = 1;
  pRequest->cbBuffer = static_cast<LONG>(format->bmiHeader.biSizeImage);
  pRequest->cbPrefix = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant other values than requested; buffers smaller than one image are
  // refused.
  return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

void CCapturePin::StampSample(IMediaSample* pSample) {
  const VIDEOINFOHEADER* format = CurrentFormat();
  // With a duration of 333333 the first sample runs from 0 to 333333 and the second from 333333 to
  // 666666, without a gap.
  REFERENCE_TIME start = m_rtStream;
  REFERENCE_TIME stop = start + (format != nullptr ? format->AvgTimePerFrame : 0);
  m_rtStream = stop;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
}
