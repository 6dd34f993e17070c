/*
 * Turns each media sample arriving on the input pin into a new sample from the output pin's
 * allocator and delivers that downstream. The pins hold little logic of their own: they pass
 * connection, media type and stream calls to the filter's virtual methods, which a derived filter
 * overrides, and combine the answers with the base pins' work. While streaming, the input pin
 * holds m_csReceive from its own checks through transform and delivery. Where Stop and Pause need
 * both locks, they take m_csFilter before m_csReceive, an order that new code has to keep.
 */
#include "platform/dshow/base/TransformFilter.h"

#include <cstddef>
#include <new>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/base/PosPassThru.h"
#include "platform/dshow/core/MediaSample.h"

namespace {

// Gives the caller its own copy of a pin id, to be freed with CoTaskMemFree. The size includes the
// terminator: u"In" has 2 characters, so 3 * 2 = 6 bytes are allocated and 3 characters copied.
HRESULT CopyId(const char16_t* id, LPWSTR* ppId) {
  if (ppId == nullptr) return E_POINTER;
  const std::size_t bytes = (std::char_traits<char16_t>::length(id) + 1) * sizeof(WCHAR);
  *ppId = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*ppId == nullptr) return E_OUTOFMEMORY;
  std::char_traits<char16_t>::copy(*ppId, id, bytes / sizeof(WCHAR));
  return S_OK;
}

}  // namespace

// ---- input pin ----

CTransformInputPin::CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// FindPin compares against this same string, so the two must change together or an id handed out
// here no longer leads back to the pin.
HRESULT CTransformInputPin::QueryId(LPWSTR* Id) { return CopyId(u"In", Id); }

// The filter's hook is asked first and can veto the connection before the base pin looks at the
// peer.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

// The hook's result is ignored: a derived filter can clean up here but cannot stop the base pin
// from disconnecting.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  const HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // Compares with S_OK rather than using FAILED, because S_FALSE from CheckInputType also means
  // the type is refused.
  if (hr != S_OK) return hr;
  CTransformOutputPin* pOutput = m_pTransformFilter->m_pOutput;
  if (pOutput != nullptr && pOutput->IsConnected())
    return m_pTransformFilter->CheckTransform(pmt, &pOutput->CurrentMediaType());
  return hr;
}

// The filter's hook runs only once the base pin has accepted the type. A failure from the hook is
// returned to whoever is setting the type.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

// Taking m_csReceive makes the end of stream wait for a Receive in progress, so it cannot overtake
// the last sample. When CheckStreaming answers anything but S_OK, that answer is returned and
// nothing goes downstream.
HRESULT CTransformInputPin::EndOfStream() {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

// Takes only m_csFilter. A Receive blocked downstream still holds m_csReceive, and this flush is
// what frees it, so waiting for that lock here would deadlock.
HRESULT CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || m_pTransformFilter->m_pOutput == nullptr || !m_pTransformFilter->m_pOutput->IsConnected())
    return VFW_E_NOT_CONNECTED;
  // The input pin enters the flush before downstream hears of it, so it is already refusing
  // samples while the peer discards its own.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || m_pTransformFilter->m_pOutput == nullptr || !m_pTransformFilter->m_pOutput->IsConnected())
    return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves the flush first, and only then does the
  // input pin take samples again, so no new sample reaches a peer that is still flushing.
  const HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// The base Receive must run first, because the filter's Receive reads the sample's properties from
// SampleProps. An answer other than S_OK, S_FALSE included, goes straight back upstream without a
// transform. The lock is held until delivery returns, so a blocking renderer also holds up
// EndOfStream and Stop.
HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
  return hr;
}

// ---- output pin ----

CTransformOutputPin::CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() { SafeRelease(m_pPosition); }

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) {
    // The lock keeps two first requests from creating two helpers. The pin's owner is passed as
    // the outer unknown, so the seeking interface shares the pin's COM identity. The pin keeps one
    // reference in m_pPosition until its destructor, and the caller's comes from QueryInterface.
    CAutoLock lock(m_pLock);
    if (m_pPosition == nullptr) {
      const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, static_cast<IPin*>(m_pTransformFilter->m_pInput),
                                           &m_pPosition);
      if (FAILED(hr)) return hr;
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::QueryId(LPWSTR* Id) { return CopyId(u"Out", Id); }

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  // The output types follow the input type, which must be known first.
  if (m_pTransformFilter->m_pInput == nullptr || !m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* pInput = m_pTransformFilter->m_pInput;
  if (pInput == nullptr || !pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&pInput->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransformInputPin* pInput = m_pTransformFilter->m_pInput;
  if (pInput != nullptr && pInput->IsConnected()) return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
  return VFW_S_NO_MORE_ITEMS;
}

HRESULT CTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q) {
  const HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // Any answer but S_FALSE ends the handling, failures included. Otherwise an explicitly set
  // quality sink takes precedence over the upstream pin.
  if (hr != S_FALSE) return hr;
  if (m_pQSink != nullptr) return m_pQSink->Notify(static_cast<IBaseFilter*>(m_pTransformFilter), q);
  // Nobody here acts on it: pass it to the filter upstream.
  IPin* pUpstream = m_pTransformFilter->m_pInput != nullptr ? m_pTransformFilter->m_pInput->GetConnected() : nullptr;
  if (pUpstream == nullptr) return VFW_E_NOT_FOUND;
  IQualityControl* pQC = nullptr;
  // Only the interface obtained here is released afterwards; the pin from GetConnected is used
  // without a reference of its own.
  if (FAILED(pUpstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQC)))) return VFW_E_NOT_FOUND;
  const HRESULT hrUp = pQC->Notify(static_cast<IBaseFilter*>(m_pTransformFilter), q);
  pQC->Release();
  return hrUp;
}

// ---- filter ----

CTransformFilter::CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

// Makes both pins or neither, with m_pInput as the mark that they exist. The returned pin carries
// no added reference, and any index other than 0 or 1 gives NULL.
CBasePin* CTransformFilter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  if (m_pInput == nullptr) {
    HRESULT hr = S_OK;
    m_pInput = MakeInputPin(&hr);
    if (m_pInput == nullptr) return nullptr;
    m_pOutput = MakeOutputPin(&hr);
    // Both makers report through the same hr, which is examined only here, so a failed input pin
    // is also caught at this point.
    if (m_pOutput == nullptr || FAILED(hr)) {
      delete m_pInput;
      delete m_pOutput;
      // With the pointers cleared, the next GetPin tries again instead of returning deleted pins.
      m_pInput = nullptr;
      m_pOutput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

CTransformInputPin* CTransformFilter::MakeInputPin(HRESULT* phr) {
  return new (std::nothrow) CTransformInputPin("Transform input pin", this, phr, u"XForm In");
}

CTransformOutputPin* CTransformFilter::MakeOutputPin(HRESULT* phr) {
  return new (std::nothrow) CTransformOutputPin("Transform output pin", this, phr, u"XForm Out");
}

HRESULT CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (Id == nullptr || ppPin == nullptr) return E_POINTER;
  const std::u16string_view id(Id);
  CBasePin* pPin = nullptr;
  if (id == u"In") pPin = GetPin(0);
  else if (id == u"Out") pPin = GetPin(1);
  // An unknown id, or pins that could not be made, is left to the base class.
  if (pPin == nullptr) return CBaseFilter::FindPin(Id, ppPin);
  *ppPin = static_cast<IPin*>(pPin);
  // The caller owns this reference, unlike the bare pointer from GetPin.
  pPin->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Pause calls StartStreaming only when both pins are connected, so without both there is no
  // StopStreaming to call and the state just changes.
  if (m_pInput == nullptr || !m_pInput->IsConnected() || m_pOutput == nullptr || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // Decommit the input first: an upstream thread waiting for one of our buffers is released, and a
  // Receive in progress finishes before m_csReceive is ours.
  m_pInput->Inactive();
  CAutoLock receiveLock(&m_csReceive);
  m_pOutput->Inactive();
  const HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // nothing to do
  } else if (m_pInput == nullptr || !m_pInput->IsConnected()) {
    // Nothing will ever come in: tell downstream at once, so a renderer does not wait for ever.
    if (m_pOutput != nullptr && !m_bEOSDelivered) {
      // Sent once per run: m_bEOSDelivered stays set until Stop clears it, so repeated pauses do
      // not repeat the end of stream.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Only the step from stopped to paused starts streaming; pausing a running filter skips it.
    // StartStreaming comes before the base Pause so that the derived filter is ready first, and
    // its failure leaves the state unchanged.
    if (m_State == State_Stopped) {
      CAutoLock receiveLock(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Cleared on each call, even a repeated pause, so a later drop can raise EC_QUALITY_CHANGE
  // again.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Not pure, so a filter that transforms a single sample in place need not override it. Reaching it
// otherwise fails the Receive.
HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) { return E_UNEXPECTED; }

HRESULT CTransformFilter::StartStreaming() { return S_OK; }

HRESULT CTransformFilter::StopStreaming() { return S_OK; }

HRESULT CTransformFilter::AlterQuality(Quality /*q*/) { return S_FALSE; }

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/) { return S_OK; }

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION /*dir*/, IPin* /*pPin*/) { return S_OK; }

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION /*dir*/) { return S_OK; }

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) { return S_OK; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  *ppOutSample = nullptr;
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  // Tells the allocator about the frame being requested: after a dropped sample, an input without
  // a splice point asks with both AM_GBF_PREVFRAMESKIPPED and AM_GBF_NOTASYNCPOINT set.
  DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if ((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) == 0) dwFlags |= AM_GBF_NOTASYNCPOINT;

  IMediaSample* pOutSample = nullptr;
  const HRESULT hr = m_pOutput->GetDeliveryBuffer(
      &pOutSample, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
      (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr, dwFlags);
  // On failure *ppOutSample is still NULL, and the caller has nothing to release.
  if (FAILED(hr)) return hr;

  // Times and flags go over as they came; the output buffer's own type-change flag is kept.
  if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
    // A stop time counts only together with a start time; a sample with a start alone gets a NULL
    // stop.
    if (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID)
      pOutSample->SetTime(&pProps->tStart, &pProps->tStop);
    else
      pOutSample->SetTime(&pProps->tStart, nullptr);
  }
  pOutSample->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
  pOutSample->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
  if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
    pOutSample->SetDiscontinuity(TRUE);
    // The discontinuity already marks the gap for downstream, so the pending skip is forgotten.
    m_bSampleSkipped = FALSE;
  } else {
    pOutSample->SetDiscontinuity(FALSE);
  }
  LONGLONG mediaStart = 0, mediaEnd = 0;
  // Media times are not part of the sample properties, so they are read from the sample itself and
  // copied only when it has them.
  if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) pOutSample->SetMediaTime(&mediaStart, &mediaEnd);
  *ppOutSample = pOutSample;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
  // Samples of other streams (control data) pass untouched.
  if (pProps->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  IMediaSample* pOutSample = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
  if (FAILED(hr)) return hr;
  // From here on the filter holds one reference to the output sample, released below whether it
  // was delivered, dropped or failed.
  hr = Transform(pSample, pOutSample);
  if (hr == S_OK) {
    // An S_FALSE from Deliver does reach upstream, unlike one from Transform, since here it is
    // downstream that wants no more data.
    hr = m_pOutput->Deliver(pOutSample);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    // Dropped by agreement with the derived filter; upstream must not take S_FALSE as "stop sending".
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  }
  pOutSample->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverEndFlush();
}

// With no output connected the segment is dropped and still counts as success.
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (m_pOutput != nullptr && m_pOutput->IsConnected()) return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
  return S_OK;
}
