/*
 * Receives samples for an input pin and holds the allocator agreed with the upstream pin. That
 * allocator is made in GetAllocator or handed in by NotifyAllocator, and BreakConnect gives it up.
 * For each sample Receive asks CheckStreaming, fills m_SampleProps and tests a changed type, while
 * BeginFlush, EndFlush and Inactive switch the flags that CheckStreaming reads. A refused type
 * sets m_bRunTimeError, which turns later samples away; EndFlush and Inactive clear it.
 */
#include "platform/dshow/base/BaseInputPin.h"

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/core/MediaSample.h"
#include "platform/dshow/core/MemAllocator.h"

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  *ppAllocator = nullptr;
  HRESULT hr = S_OK;
  CUnknown* pAllocator = CMemAllocator::CreateInstance(nullptr, &hr);
  if (pAllocator == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // The object can exist although its creation reported a failure through hr. Nobody holds a
  // reference yet, so it is deleted directly.
  if (FAILED(hr)) {
    delete pAllocator;
    return hr;
  }
  // This query adds the one reference the caller receives.
  return pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
}

namespace {

// The properties of a sample that answers IMediaSample only, gathered through its methods. A type that
// came with the sample is returned for the caller to delete (pMediaType points at it meanwhile).
AM_MEDIA_TYPE* ReadSampleProperties(IMediaSample* pSample, AM_SAMPLE2_PROPERTIES* pProps) {
  *pProps = AM_SAMPLE2_PROPERTIES{};
  pProps->cbData = sizeof(*pProps);
  pProps->dwStreamId = AM_STREAM_MEDIA;
  if (pSample->IsDiscontinuity() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
  if (pSample->IsPreroll() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_PREROLL;
  if (pSample->IsSyncPoint() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
  const HRESULT hrTime = pSample->GetTime(&pProps->tStart, &pProps->tStop);
  if (SUCCEEDED(hrTime)) {
    pProps->dwSampleFlags |= AM_SAMPLE_TIMEVALID;
    // GetTime answers VFW_S_NO_STOP_TIME, a success other than S_OK, when only the start is known;
    // the stop time is then not marked valid.
    if (hrTime == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_STOPVALID;
  }
  AM_MEDIA_TYPE* pType = nullptr;
  // S_FALSE means the type has not changed, so only S_OK with a type sets the flag.
  if (pSample->GetMediaType(&pType) == S_OK && pType != nullptr) {
    pProps->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    pProps->pMediaType = pType;
  }
  pSample->GetPointer(&pProps->pbBuffer);
  pProps->lActual = pSample->GetActualDataLength();
  pProps->cbBuffer = pSample->GetSize();
  return pType;
}

}  // namespace

CBaseInputPin::CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() { SafeRelease(m_pAllocator); }

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr) {
    const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) {
      *ppAllocator = nullptr;
      return hr;
    }
  }
  // The pin keeps its own reference; this one is for the caller.
  m_pAllocator->AddRef();
  *ppAllocator = m_pAllocator;
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (pAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  // AddRef before Release: the old and the new may be the same allocator.
  pAllocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
  // The order decides the answer: a stopped pin reports VFW_E_WRONG_STATE even while flushing, and
  // a flush hides a runtime error behind S_FALSE.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // Compared with S_OK rather than tested with FAILED, because S_FALSE during a flush must turn
  // the sample away too.
  if (hr != S_OK) return hr;

  IMediaSample2* pSample2 = nullptr;
  AM_MEDIA_TYPE* pOwnType = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2)))) {
    hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    pSample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    pOwnType = ReadSampleProperties(pSample, &m_SampleProps);
  }

  if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) == 0) return S_OK;
  // A sample flagged as changed but carrying no type stays refused.
  bool accepted = false;
  if (m_SampleProps.pMediaType != nullptr) {
    const CMediaType type(*m_SampleProps.pMediaType);
    accepted = CheckMediaType(&type) == S_OK;
  }
  // Only a type gathered by ReadSampleProperties is deleted here; one reported through
  // IMediaSample2 belongs to the sample. The pointer is cleared first, so m_SampleProps does not
  // keep the address of freed memory.
  if (pOwnType != nullptr) {
    m_SampleProps.pMediaType = nullptr;
    DeleteMediaType(pOwnType);
  }
  if (accepted) return S_OK;
  // A type this pin cannot take ends the stream: downstream hears the end, the graph hears the error.
  m_bRunTimeError = TRUE;
  EndOfStream();
  m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
  return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    // The count of accepted samples doubles as the index. Of five samples with the third refused,
    // the loop ends with a count of 2 and the third one's answer; a count of zero or less gives
    // S_OK at once.
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
  const int count = m_pFilter->GetPinCount();
  int outputs = 0;
  for (int i = 0; i < count; ++i) {
    CBasePin* pPin = m_pFilter->GetPin(i);
    if (pPin == nullptr) continue;
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    if (dir != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* pPeer = pPin->GetConnected();
    // An unconnected output delivers nowhere and cannot block, but it still counts as an output: a
    // filter with only such outputs answers S_FALSE.
    if (pPeer == nullptr) continue;
    IMemInputPin* pInput = nullptr;
    if (SUCCEEDED(pPeer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput)))) {
      const HRESULT hr = pInput->ReceiveCanBlock();
      pInput->Release();
      // Anything but S_FALSE, an error included, is taken as able to block, and one such peer
      // settles the answer.
      if (hr != S_FALSE) return S_OK;
    } else {
      // A peer that is not a memory input pin is of an unknown kind: assume it can block.
      return S_OK;
    }
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // From here CheckStreaming answers S_FALSE on a pin that is not stopped, until EndFlush or
  // Inactive clears the flag.
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // The data that caused the error is gone after a flush, so new samples get a fresh start.
  m_bRunTimeError = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  // Decommitted always: an upstream filter need not decommit the allocator of the connection, and a
  // committed allocator would keep its memory.
  if (m_pAllocator != nullptr) {
    m_pAllocator->Decommit();
    SafeRelease(m_pAllocator);
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Cleared before the allocator is looked at, so the old error is gone even when
  // VFW_E_NO_ALLOCATOR is returned.
  m_bRunTimeError = FALSE;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  // A stop can come in the middle of a flush; a flag left set would turn away the samples of the
  // next run.
  m_bFlushing = FALSE;
  return m_pAllocator->Decommit();
}
