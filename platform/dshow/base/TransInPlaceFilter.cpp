#include "platform/dshow/base/TransInPlaceFilter.h"

#include <cstring>
#include <new>

#include "platform/dshow/core/MediaSample.h"

// ---- input pin ----

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
  if (pOutput != nullptr && pOutput->IsConnected() && pOutput->ConnectedIMemInputPin() != nullptr) {
    // The downstream allocator, so the samples upstream fills are the ones delivered downstream.
    const HRESULT hr = pOutput->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
    if (SUCCEEDED(hr)) pOutput->SetAllocator(*ppAllocator);
    return hr;
  }
  // Until the output connects, one of our own; the output's connection reconnects this pin anyway.
  return CTransformInputPin::GetAllocator(ppAllocator);
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (pAllocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
  if (pOutput == nullptr || !pOutput->IsConnected() || pOutput->ConnectedIMemInputPin() == nullptr)
    return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);

  HRESULT hr = S_OK;
  if (bReadOnly && m_pTIPFilter->m_bModifiesData) {
    // Samples we may not write: the output needs an allocator of its own and every sample a copy.
    IMemAllocator* pOutputAllocator = pOutput->PeekAllocator();
    if (pOutputAllocator == nullptr) {
      hr = pOutput->ConnectedIMemInputPin()->GetAllocator(&pOutputAllocator);
      if (FAILED(hr)) hr = CreateMemoryAllocator(&pOutputAllocator);
      if (SUCCEEDED(hr)) {
        pOutput->SetAllocator(pOutputAllocator);
        pOutputAllocator->Release();
      }
    }
    if (SUCCEEDED(hr) && pAllocator == pOutputAllocator) {
      hr = E_FAIL;
    } else if (SUCCEEDED(hr)) {
      ALLOCATOR_PROPERTIES props{}, actual{};
      hr = pAllocator->GetProperties(&props);
      if (SUCCEEDED(hr)) hr = pOutputAllocator->SetProperties(&props, &actual);
      if (SUCCEEDED(hr) && (props.cBuffers > actual.cBuffers || props.cbBuffer > actual.cbBuffer ||
                            props.cbAlign > actual.cbAlign))
        hr = E_FAIL;
      if (SUCCEEDED(hr)) hr = pOutput->ConnectedIMemInputPin()->NotifyAllocator(pOutputAllocator, FALSE);
    }
  } else {
    hr = pOutput->ConnectedIMemInputPin()->NotifyAllocator(pAllocator, bReadOnly);
    if (SUCCEEDED(hr)) pOutput->SetAllocator(pAllocator);
  }
  if (SUCCEEDED(hr)) {
    pAllocator->AddRef();  // before Release: the old and the new may be the same
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
  }
  return hr;
}

HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
  if (pOutput == nullptr || !pOutput->IsConnected()) {
    *ppEnum = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return pOutput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
  const HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
  if (pOutput != nullptr && pOutput->IsConnected()) return pOutput->GetConnected()->QueryAccept(pmt);
  return S_OK;
}

HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
  if (pOutput != nullptr && pOutput->IsConnected() && pOutput->ConnectedIMemInputPin() != nullptr)
    return pOutput->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
  return E_NOTIMPL;
}

// ---- output pin ----

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* pObjectName, CTransInPlaceFilter* pFilter,
                                               HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

HRESULT CTransInPlaceOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  const HRESULT hr = CTransformOutputPin::Connect(pReceivePin, pmt);
  if (FAILED(hr)) return hr;
  const HRESULT hrReconnect = m_pTIPFilter->ReconnectInput();
  if (SUCCEEDED(hrReconnect)) return hr;
  IPin* pPeer = nullptr;
  if (ConnectedTo(&pPeer) == S_OK) {
    pPeer->Disconnect();
    pPeer->Release();
  }
  Disconnect();
  return hrReconnect;
}

HRESULT CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  CTransInPlaceInputPin* pInput = m_pTIPFilter->InputPin();
  if (pInput == nullptr || !pInput->IsConnected()) {
    *ppEnum = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return pInput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
  // While samples are copied between allocators of fixed sizes, the type may not change under them.
  if (m_pTIPFilter->UsingDifferentAllocators() && !m_pFilter->IsStopped())
    return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  // Both sides carry one type, so the output type is checked as an input type.
  const HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransInPlaceInputPin* pInput = m_pTIPFilter->InputPin();
  if (pInput == nullptr || !pInput->IsConnected()) return S_OK;
  // The type the upstream pin is connected with needs no question (which would lock the upstream pin
  // while this filter is locked, against the order of every connection).
  if (*pmt == pInput->CurrentMediaType()) return S_OK;
  return pInput->GetConnected()->QueryAccept(pmt);
}

void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* pAllocator) {
  pAllocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = pAllocator;
}

// ---- filter ----

CTransInPlaceFilter::CTransInPlaceFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* /*phr*/,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

CTransformInputPin* CTransInPlaceFilter::MakeInputPin(HRESULT* phr) {
  return new (std::nothrow) CTransInPlaceInputPin("TransInPlace input pin", this, phr, u"Input");
}

CTransformOutputPin* CTransInPlaceFilter::MakeOutputPin(HRESULT* phr) {
  return new (std::nothrow) CTransInPlaceOutputPin("TransInPlace output pin", this, phr, u"Output");
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* /*mtIn*/, const CMediaType* /*mtOut*/) { return S_OK; }

HRESULT CTransInPlaceFilter::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  ALLOCATOR_PROPERTIES request{};
  IMemAllocator* pUpstream = m_pInput != nullptr ? m_pInput->PeekAllocator() : nullptr;
  if (m_pInput != nullptr && m_pInput->IsConnected() && pUpstream != nullptr) {
    // The count and size upstream works with; its alignment and prefix are its own business.
    const HRESULT hr = pUpstream->GetProperties(&request);
    if (FAILED(hr)) return hr;
  } else {
    // One byte for now; the input's connection revises it.
    request.cBuffers = 1;
    request.cbBuffer = 1;
  }
  pProperties->cBuffers = request.cBuffers > 0 ? request.cBuffers : 1;
  pProperties->cbBuffer = request.cbBuffer > 0 ? request.cbBuffer : 1;
  if (request.cbAlign > pProperties->cbAlign) pProperties->cbAlign = request.cbAlign;
  if (pProperties->cbAlign <= 0) pProperties->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  if (request.cBuffers > actual.cBuffers || request.cbBuffer > actual.cbBuffer || request.cbAlign > actual.cbAlign)
    return E_FAIL;
  return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin* /*pReceivePin*/) {
  // The output's side is finished by its Connect, outside the lock (ReconnectInput).
  if (dir == PINDIR_OUTPUT) return S_OK;
  if (m_pOutput == nullptr || !m_pOutput->IsConnected() ||
      m_pInput->CurrentMediaType() == m_pOutput->CurrentMediaType())
    return S_OK;
  // The output goes over to the input's new type; its Connect must not turn round and reconnect this
  // input, which is still completing.
  m_bInputCompleting = true;
  const HRESULT hr = ReconnectPin(static_cast<IPin*>(m_pOutput), &m_pInput->CurrentMediaType());
  m_bInputCompleting = false;
  return hr;
}

HRESULT CTransInPlaceFilter::ReconnectInput() {
  if (m_bInputCompleting) return S_OK;
  CMediaType outputType;
  {
    CAutoLock lock(&m_csFilter);
    if (m_pInput == nullptr || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) return S_OK;
    outputType = m_pOutput->CurrentMediaType();
  }
  // Also with an equal type: the upstream pin picks up the downstream allocator this way.
  return ReconnectPin(static_cast<IPin*>(m_pInput), &outputType);
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const {
  if (m_pInput == nullptr || m_pOutput == nullptr) return false;
  return m_pInput->PeekAllocator() != m_pOutput->PeekAllocator();
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if ((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) == 0) dwFlags |= AM_GBF_NOTASYNCPOINT;

  IMediaSample* pDest = nullptr;
  if (FAILED(m_pOutput->GetDeliveryBuffer(&pDest, nullptr, nullptr, dwFlags)) || pDest == nullptr) return nullptr;
  const LONG length = pSource->GetActualDataLength();
  BYTE* pSourceData = nullptr;
  BYTE* pDestData = nullptr;
  if (length > pDest->GetSize() || FAILED(pSource->GetPointer(&pSourceData)) || FAILED(pDest->GetPointer(&pDestData))) {
    pDest->Release();
    return nullptr;
  }
  if (length > 0) std::memcpy(pDestData, pSourceData, static_cast<std::size_t>(length));
  pDest->SetActualDataLength(length);

  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT hrTime = pSource->GetTime(&start, &stop);
  if (hrTime == S_OK) pDest->SetTime(&start, &stop);
  else if (SUCCEEDED(hrTime)) pDest->SetTime(&start, nullptr);
  pDest->SetSyncPoint(pSource->IsSyncPoint() == S_OK);
  pDest->SetPreroll(pSource->IsPreroll() == S_OK);
  if (pSource->IsDiscontinuity() == S_OK) {
    pDest->SetDiscontinuity(TRUE);
    m_bSampleSkipped = FALSE;
  }
  AM_MEDIA_TYPE* pType = nullptr;
  if (pSource->GetMediaType(&pType) == S_OK && pType != nullptr) {
    pDest->SetMediaType(pType);
    DeleteMediaType(pType);
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (pSource->GetMediaTime(&mediaStart, &mediaStop) == S_OK) pDest->SetMediaTime(&mediaStart, &mediaStop);
  return pDest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  if (pProps->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  const bool copied = UsingDifferentAllocators();
  if (copied) {
    pSample = Copy(pSample);
    if (pSample == nullptr) return E_UNEXPECTED;
  }
  HRESULT hr = Transform(pSample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(pSample);
  } else if (hr == S_FALSE) {
    // Dropped by agreement with the derived filter; upstream must not take S_FALSE as "stop sending".
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  }
  if (copied) pSample->Release();
  return hr;
}
