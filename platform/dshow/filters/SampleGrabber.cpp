/*
 * Shows an application the samples flowing through an in-place transform. The ISampleGrabber
 * methods store settings under m_mutex, and the streaming calls read them under the same mutex.
 * For each sample, Receive checks the one-shot state and runs the base class's Receive, during
 * which Transform keeps a copy, marks the shot as taken and runs the callback. Receive then ends
 * the stream if that was the one shot.
 */
#include "platform/dshow/filters/SampleGrabber.h"

#include <cstring>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_SampleGrabber, &CSampleGrabber::Create);
  return true;
}();

bool Matches(const GUID& wanted, const GUID& offered) { return wanted == GUID_NULL || wanted == offered; }

constexpr double kUnitsPerSecond = 10000000.0;
}  // namespace

CSampleGrabber::CSampleGrabber(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter("Sample Grabber", pUnk, CLSID_SampleGrabber, phr, false) {}

HRESULT CSampleGrabber::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* grabber = new CSampleGrabber(nullptr, &hr);
  if (SUCCEEDED(hr)) hr = grabber->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete grabber;  // never referenced
  return hr;
}

HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSampleGrabber::SetOneShot(BOOL OneShot) {
  std::lock_guard guard(m_mutex);
  m_bOneShot = OneShot != FALSE;
  return S_OK;
}

HRESULT CSampleGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
  std::lock_guard guard(m_mutex);
  // Just the three GUIDs are kept, not the format block, so the caller's type need not outlive
  // this call. NULL clears the filter.
  m_bHaveType = pType != nullptr;
  m_majorType = pType ? pType->majortype : GUID_NULL;
  m_subType = pType ? pType->subtype : GUID_NULL;
  m_formatType = pType ? pType->formattype : GUID_NULL;
  return S_OK;
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  // This reads the pin's connection rather than the grabber's settings, hence the filter lock and
  // not m_mutex.
  CAutoLock lock(&m_csFilter);
  if (m_pInput == nullptr || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pType, &m_pInput->CurrentMediaType());
}

HRESULT CSampleGrabber::SetBufferSamples(BOOL BufferThem) {
  std::lock_guard guard(m_mutex);
  m_bBufferSamples = BufferThem != FALSE;
  return S_OK;
}

HRESULT CSampleGrabber::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
  if (pBufferSize == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  if (!m_bBufferSamples) return E_INVALIDARG;
  if (!m_bHaveBuffer) return VFW_E_WRONG_STATE;
  // Sizes are in bytes, although pBuffer is a LONG pointer. A caller asks with NULL first,
  // allocates, then calls again; a larger sample may arrive in between, so the size is checked
  // anew below.
  const LONG size = static_cast<LONG>(m_buffer.size());
  if (pBuffer == nullptr) {
    *pBufferSize = size;
    return S_OK;
  }
  if (*pBufferSize < size) return E_OUTOFMEMORY;
  std::memcpy(pBuffer, m_buffer.data(), m_buffer.size());
  *pBufferSize = size;
  return S_OK;
}

HRESULT CSampleGrabber::GetCurrentSample(IMediaSample** ppSample) {
  if (ppSample != nullptr) *ppSample = nullptr;
  return E_NOTIMPL;
}

HRESULT CSampleGrabber::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
  if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
  // Callback and method number change under one lock, so CallBack never pairs a new callback with
  // the old number.
  std::lock_guard guard(m_mutex);
  m_callback = CGraphRef<ISampleGrabberCB>::Share(pCallback);
  m_lWhichCallback = WhichMethodToCallback;
  return S_OK;
}

HRESULT CSampleGrabber::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  if (!m_bHaveType) return S_OK;
  const bool accepted = Matches(m_majorType, mtIn->majortype) && Matches(m_subType, mtIn->subtype) &&
                        Matches(m_formatType, mtIn->formattype);
  return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleGrabber::StartStreaming() {
  std::lock_guard guard(m_mutex);
  // Cleared before the base class starts streaming, so the first sample of a new run is not
  // refused because of the previous run's shot.
  m_bShotTaken = false;
  return CTransInPlaceFilter::StartStreaming();
}

HRESULT CSampleGrabber::Receive(IMediaSample* pSample) {
  {
    // The lock ends with this block: Transform takes the same non-recursive mutex during the base
    // call below, and holding it there would deadlock.
    std::lock_guard guard(m_mutex);
    // The shot is taken: refusing makes the upstream stop pushing.
    if (m_bOneShot && m_bShotTaken) return S_FALSE;
  }
  const HRESULT hr = CTransInPlaceFilter::Receive(pSample);
  bool shotNow = false;
  {
    // Transform sets m_bShotTaken during the base call, so the flag has to be read again here.
    // With one-shot off, the base class's result is returned as it is.
    std::lock_guard guard(m_mutex);
    shotNow = m_bOneShot && m_bShotTaken;
  }
  if (!shotNow) return hr;
  // One sample was all that was asked for: the stream ends here.
  m_pOutput->DeliverEndOfStream();
  return S_FALSE;
}

HRESULT CSampleGrabber::Transform(IMediaSample* pSample) {
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // Without a data pointer the length becomes 0, so the copies below come out empty instead of
  // reading through null.
  const LONG length = data != nullptr ? pSample->GetActualDataLength() : 0;
  {
    std::lock_guard guard(m_mutex);
    if (m_bBufferSamples) {
      m_buffer.assign(data, data + length);
      m_bHaveBuffer = true;
    }
    // Marked before the callback runs, and whether or not a callback or buffering is set.
    if (m_bOneShot) m_bShotTaken = true;
  }
  // Called after the block above has released m_mutex, which CallBack locks itself.
  CallBack(pSample, data, length);
  return S_OK;
}

void CSampleGrabber::CallBack(IMediaSample* pSample, const BYTE* data, LONG length) {
  CGraphRef<ISampleGrabberCB> callback;
  LONG which = 0;
  {
    std::lock_guard guard(m_mutex);
    // The local copy holds its own reference, so a SetCallback on another thread cannot free the
    // object during the call. With the mutex released, the callback may also call the grabber's
    // own methods.
    callback = m_callback;
    which = m_lWhichCallback;
  }
  if (!callback) return;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // Converts 100 ns units to seconds: a start of 5'000'000 becomes 0.5. A sample without a time is
  // reported as 0.0.
  const double sampleTime = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start / kUnitsPerSecond : 0.0;
  if (which == 0) {
    callback->SampleCB(sampleTime, pSample);
    return;
  }
  // A copy: what the callback does to its buffer does not reach the samples going downstream.
  m_callbackCopy.assign(data, data + length);
  // The vector is reused from sample to sample, so the pointer is good for the duration of the
  // call; a callback that wants the data longer must copy it.
  callback->BufferCB(sampleTime, m_callbackCopy.data(), length);
}
