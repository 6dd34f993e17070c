#include "platform/devices/V4l2CapturePin.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/devices/V4l2FrameCopy.h"
#include "platform/dshow/core/DShowErrors.h"

namespace {
// How long the streaming thread waits for a frame before it looks for a request again.
constexpr int kFrameWaitMs = 50;
// Samples in flight: one being filled while downstream holds a couple.
constexpr LONG kSampleCount = 4;
}  // namespace

CV4l2CapturePin::CV4l2CapturePin(CSource* pFilter, HRESULT* phr, std::shared_ptr<IV4l2Device> device,
                                 std::vector<V4l2FormatEntry> formats)
    : CSourceStream("V4L2 capture pin", phr, pFilter, u"Capture"),
      m_device(std::move(device)),
      m_formats(std::move(formats)),
      m_stream(*m_device) {}

CV4l2CapturePin::~CV4l2CapturePin() {
  // The streaming thread uses the stream and the device: it ends before they go.
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
}

HRESULT CV4l2CapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

int CV4l2CapturePin::CurrentIndex() const {
  if (m_connected >= 0) return m_connected;
  if (m_chosen >= 0) return m_chosen;
  return m_formats.empty() ? -1 : 0;
}

// --- IAMStreamConfig

HRESULT CV4l2CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  CMediaType type;
  {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    if (pmt == nullptr) {
      m_chosen = -1;
      return S_OK;
    }
    const int index = FindV4l2Format(m_formats, *pmt);
    if (index < 0) return VFW_E_INVALIDMEDIATYPE;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (!MediaTypeOfV4l2Format(m_formats[static_cast<size_t>(index)], &type, &caps)) return E_OUTOFMEMORY;
    if (IsConnected() && GetConnected()->QueryAccept(&type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    m_chosen = index;
    if (!IsConnected() || index == m_connected) return S_OK;
  }
  // Outside the filter lock: the graph takes its own lock and then ours while it reconnects.
  return m_pFilter->ReconnectPin(static_cast<IPin*>(this), &type);
}

HRESULT CV4l2CapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) return E_POINTER;
  *ppmt = nullptr;
  CAutoLock lock(m_pFilter->pStateLock());
  const int index = CurrentIndex();
  if (index < 0) return E_FAIL;  // the camera offers nothing we can announce
  CMediaType type;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  if (!MediaTypeOfV4l2Format(m_formats[static_cast<size_t>(index)], &type, &caps)) return E_OUTOFMEMORY;
  *ppmt = CreateMediaType(&type);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CV4l2CapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = static_cast<int>(m_formats.size());
  *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CV4l2CapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  if (iIndex >= static_cast<int>(m_formats.size())) return S_FALSE;
  CMediaType type;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  if (!MediaTypeOfV4l2Format(m_formats[static_cast<size_t>(iIndex)], &type, &caps)) return E_OUTOFMEMORY;
  *ppmt = CreateMediaType(&type);
  if (*ppmt == nullptr) return E_OUTOFMEMORY;
  std::memcpy(pSCC, &caps, sizeof caps);
  return S_OK;
}

// --- IKsPropertySet

HRESULT CV4l2CapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT CV4l2CapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                             DWORD* pcbReturned) {
  return GetPinCategoryProperty(PIN_CATEGORY_CAPTURE, guidPropSet, dwPropID, pPropData, cbPropData, pcbReturned);
}

HRESULT CV4l2CapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinCategorySupport(guidPropSet, dwPropID, pTypeSupport);
}

// --- connection

HRESULT CV4l2CapturePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  CAutoLock lock(m_pFilter->pStateLock());
  int index = iPosition;
  if (m_chosen >= 0) {
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    index = m_chosen;
  }
  if (index >= static_cast<int>(m_formats.size())) return VFW_S_NO_MORE_ITEMS;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  return MediaTypeOfV4l2Format(m_formats[static_cast<size_t>(index)], pMediaType, &caps) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CV4l2CapturePin::CheckMediaType(const CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  const int index = FindV4l2Format(m_formats, *pMediaType);
  if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_chosen >= 0 && index != m_chosen) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CV4l2CapturePin::SetMediaType(const CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  const int index = FindV4l2Format(m_formats, *pMediaType);
  if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT hr = CSourceStream::SetMediaType(pMediaType);
  if (SUCCEEDED(hr)) m_connected = index;
  return hr;
}

HRESULT CV4l2CapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_connected < 0) return E_UNEXPECTED;
  CMediaType type;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  if (!MediaTypeOfV4l2Format(m_formats[static_cast<size_t>(m_connected)], &type, &caps)) return E_OUTOFMEMORY;
  pRequest->cBuffers = std::max(pRequest->cBuffers, kSampleCount);
  pRequest->cbBuffer = std::max(pRequest->cbBuffer, static_cast<LONG>(type.GetSampleSize()));
  pRequest->cbAlign = std::max<LONG>(pRequest->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CV4l2CapturePin::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  // Read here: the streaming thread starts while this thread holds the filter lock and waits for it.
  if (m_connected >= 0) m_streaming = m_formats[static_cast<size_t>(m_connected)];
  const HRESULT hr = CSourceStream::Active();
  if (FAILED(hr) && ThreadExists()) {
    // The camera could not start (busy, gone): the thread has ended. Join it and give the samples back, so
    // that a later run, once the camera is free, starts afresh.
    Close();
    CBaseOutputPin::Inactive();
  }
  return hr;
}

// --- streaming thread

HRESULT CV4l2CapturePin::OnThreadCreate() {
  if (m_streaming.width <= 0) return E_UNEXPECTED;
  m_bFirstSample = true;
  return m_stream.Start(m_streaming);
}

HRESULT CV4l2CapturePin::OnThreadDestroy() {
  m_stream.Stop();  // frees the camera for other programs as soon as the graph stops
  return S_OK;
}

HRESULT CV4l2CapturePin::DoBufferProcessingLoop() {
  Command com = CMD_INIT;
  do {
    while (!CheckRequest(&com)) {
      V4l2Frame frame;
      const HRESULT hr = m_stream.WaitFrame(kFrameWaitMs, &frame);
      if (hr == S_FALSE) continue;
      if (FAILED(hr)) return AbortStream(hr);
      const HRESULT hrDeliver = DeliverFrame(frame);
      m_stream.Requeue(frame);
      if (hrDeliver != S_OK) return S_OK;  // downstream takes no more until the next run
    }
    if (com == CMD_RUN || com == CMD_PAUSE) {
      Reply(S_OK);
    } else if (com != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (com != CMD_STOP);
  return S_FALSE;
}

HRESULT CV4l2CapturePin::AbortStream(HRESULT hr) {
  // The camera was unplugged or broke down: the graph hears of it instead of waiting for frames for ever.
  DeliverEndOfStream();
  m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

HRESULT CV4l2CapturePin::DeliverFrame(const V4l2Frame& frame) {
  if (m_pFilter->State() != State_Running) return S_OK;  // a live source has nothing to cue while paused
  IMediaSample* pSample = nullptr;
  if (FAILED(GetDeliveryBuffer(&pSample, nullptr, nullptr, 0))) return S_OK;  // decommitted: a stop is coming
  m_pFrame = &frame;
  HRESULT hr = FillBuffer(pSample);
  m_pFrame = nullptr;
  if (hr == S_OK) hr = Deliver(pSample);
  else hr = S_OK;  // a torn or early frame is dropped, the next one may do
  pSample->Release();
  return hr;
}

HRESULT CV4l2CapturePin::FillBuffer(IMediaSample* pSample) {
  if (m_pFrame == nullptr) return E_UNEXPECTED;
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
  const std::size_t written = CopyV4l2Frame(m_streaming, m_stream.BytesPerLine(), m_pFrame->data, m_pFrame->bytes,
                                            data, static_cast<std::size_t>(pSample->GetSize()));
  if (written == 0) return S_FALSE;
  pSample->SetActualDataLength(static_cast<LONG>(written));
  REFERENCE_TIME now = 0;
  if (m_pFilter->StreamTime(now) == S_OK) {
    REFERENCE_TIME start = now - m_pFrame->age;
    // Taken before the run's start time (Run starts the clock a little ahead): it belongs to no run, and a
    // negative time would confuse writers that expect times from 0.
    if (start < 0) return S_FALSE;
    REFERENCE_TIME stop = start + std::max<REFERENCE_TIME>(m_streaming.frameInterval, 1);
    pSample->SetTime(&start, &stop);
  }
  pSample->SetSyncPoint(TRUE);
  pSample->SetDiscontinuity(m_bFirstSample ? TRUE : FALSE);
  m_bFirstSample = false;
  return S_OK;
}
