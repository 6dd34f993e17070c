/*
 * Records PCM sound from a PulseAudio source and delivers it as time-stamped samples. Active opens
 * the recording stream before the base class starts its streaming thread; that thread comes
 * through FillBuffer, which reads whole frames and has StampSample time them. OnFilterRun hands
 * over the start time and clock under m_timeMutex and then lets the sound flow. The format changes
 * only in SetFormat, while the filter is stopped, which lets FillBuffer read it without the filter
 * lock. Inactive stops the thread before it releases the stream.
 */
#include "platform/devices/PulseCapturePin.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"

namespace {
constexpr REFERENCE_TIME kSampleDuration = 200000;  // 20 ms of sound per sample
constexpr LONG kBufferCount = 8;

CMediaType DefaultType() { return PcmMediaType(kPulseCaptureRate, kPulseCaptureChannels, kPulseCaptureBits); }

// The bounds are inclusive. Bits come from the sample size in bytes, so a 2-byte sample counts as
// 16.
bool WithinCaps(const pa_sample_spec& spec) {
  const AUDIO_STREAM_CONFIG_CAPS caps = PulseCaptureCaps();
  const ULONG bits = static_cast<ULONG>(pa_sample_size(&spec)) * 8;
  return spec.channels >= caps.MinimumChannels && spec.channels <= caps.MaximumChannels &&
         bits >= caps.MinimumBitsPerSample && bits <= caps.MaximumBitsPerSample &&
         spec.rate >= caps.MinimumSampleFrequency && spec.rate <= caps.MaximumSampleFrequency;
}

// Multiplies before dividing, so that fractions of a second survive: 882 frames at 44100 Hz give
// 200000 units of 100 ns, which is 20 ms. The result is rounded down.
REFERENCE_TIME FramesToTime(unsigned long long frames, uint32_t rate) {
  return static_cast<REFERENCE_TIME>(frames * 10000000ULL / rate);
}
}  // namespace

CPulseCapturePin::CPulseCapturePin(HRESULT* phr, CSource* pFilter, std::string sourceName)
    : CSourceStream("PulseAudio capture pin", phr, pFilter, u"Capture"),
      m_sourceName(std::move(sourceName)),
      m_mtCurrent(DefaultType()) {
  // Keeps m_spec in step with m_mtCurrent from the start, since buffer sizes and sample times are
  // worked out from it.
  PulseSpecFromMediaType(m_mtCurrent, &m_spec);
}

CPulseCapturePin::~CPulseCapturePin() {
  // The streaming thread reads the recording stream: it ends before the stream goes.
  if (m_stream) m_stream->Interrupt();
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
}

HRESULT CPulseCapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPulseCapturePin::GetMediaType(CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  *pMediaType = m_mtCurrent;
  return S_OK;
}

HRESULT CPulseCapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  // The request is only ever raised, so a wish for more or larger buffers is kept.
  if (pRequest->cBuffers < kBufferCount) pRequest->cBuffers = kBufferCount;
  if (pRequest->cbAlign == 0) pRequest->cbAlign = 1;
  // At 44100 Hz in 16-bit stereo, 20 ms is 882 frames of 4 bytes, or 3528 bytes.
  const auto chunk = static_cast<LONG>(PulseChunkBytes(m_spec, kSampleDuration));
  if (pRequest->cbBuffer < chunk) pRequest->cbBuffer = chunk;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than was asked, so the actual size decides.
  return actual.cbBuffer < chunk ? E_FAIL : S_OK;
}

HRESULT CPulseCapturePin::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive() || !IsConnected()) return CSourceStream::Active();
  HRESULT hr = S_OK;
  // The stream has to exist before the base class starts the thread, because FillBuffer answers
  // E_UNEXPECTED without one. If that start fails, the stream is dropped again.
  m_stream = CPulseStream::Open(PulseDirection::Record, m_sourceName, m_spec,
                                PulseChunkBytes(m_spec, kSampleDuration), &hr);
  if (FAILED(hr)) return hr;
  hr = CSourceStream::Active();
  if (FAILED(hr)) m_stream.reset();
  return hr;
}

HRESULT CPulseCapturePin::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  // A streaming thread waiting for sound gives up first, so the base class's stop request is seen at once.
  if (m_stream) m_stream->Interrupt();
  const HRESULT hr = CSourceStream::Inactive();
  // FillBuffer uses m_stream without a lock, so it is released only after the base class has
  // stopped the streaming thread.
  m_stream.reset();
  std::lock_guard guard(m_timeMutex);
  m_clock = {};
  m_rtDelivered = 0;  // the next run of the graph counts stream time from 0 again
  return hr;
}

void CPulseCapturePin::OnFilterRun(REFERENCE_TIME tStart, IReferenceClock* pClock) {
  {
    // The new times are in place before the recording starts, so the first sample stamped from
    // this run's sound finds them.
    std::lock_guard guard(m_timeMutex);
    m_tStart = tStart;
    m_clock = CGraphRef<IReferenceClock>::Share(pClock);
    m_bResync = true;
  }
  if (m_stream) m_stream->Start();
}

void CPulseCapturePin::OnFilterPause() {
  if (m_stream) m_stream->Pause();
}

HRESULT CPulseCapturePin::FillBuffer(IMediaSample* pSample) {
  BYTE* data = nullptr;
  const HRESULT got = pSample->GetPointer(&data);
  if (FAILED(got)) return got;
  const size_t frameSize = pa_frame_size(&m_spec);
  // Rounds down to whole frames: with 4-byte frames, a buffer of 3530 bytes takes 882 frames, and
  // 3528 bytes are read.
  const size_t frames = static_cast<size_t>(pSample->GetSize()) / frameSize;
  const size_t bytes = frames * frameSize;
  // S_FALSE (interrupted: the filter stops) ends this run of the stream; a broken recording ends it with
  // an error the graph reports.
  const HRESULT hr = m_stream ? m_stream->Read(data, bytes) : E_UNEXPECTED;
  if (hr != S_OK) return hr;
  pSample->SetActualDataLength(static_cast<LONG>(bytes));
  StampSample(pSample, frames);
  return S_OK;
}

void CPulseCapturePin::StampSample(IMediaSample* pSample, size_t frames) {
  std::lock_guard guard(m_timeMutex);
  // Example: the stream time is 500000 and the sample holds 882 frames at 44100 Hz, so its sound
  // began at 300000. If 350000 was already delivered, the base becomes 350000 instead. Without a
  // readable clock streamNow stays 0, began is not above 0, and the times carry on from
  // m_rtDelivered.
  if (m_bResync) {
    REFERENCE_TIME now = 0;
    REFERENCE_TIME streamNow = 0;
    if (m_clock && SUCCEEDED(m_clock->GetTime(&now))) streamNow = now - m_tStart;
    // The sound began a sample's length ago; never before what was already delivered, whose times the
    // clock's reading at an earlier run may have placed a little late.
    const REFERENCE_TIME began = streamNow - FramesToTime(frames, m_spec.rate);
    m_rtBase = std::max(began, m_rtDelivered);
    m_frames = 0;
    m_bResync = false;
    pSample->SetDiscontinuity(TRUE);
  }
  // Both ends come from the total frame count, so each start equals the previous stop and rounding
  // does not add up. Two samples of 1024 frames at 44100 Hz end at 464399 past the base, where
  // adding 232199 twice would give 464398.
  REFERENCE_TIME start = m_rtBase + FramesToTime(m_frames, m_spec.rate);
  m_frames += frames;
  REFERENCE_TIME stop = m_rtBase + FramesToTime(m_frames, m_spec.rate);
  m_rtDelivered = stop;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
}

HRESULT CPulseCapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  pa_sample_spec spec{};
  if (!PulseSpecFromMediaType(*pmt, &spec) || !WithinCaps(spec)) return VFW_E_INVALIDMEDIATYPE;
  CMediaType mt(*pmt);
  {
    CAutoLock lock(m_pFilter->pStateLock());
    // The streaming thread reads m_spec without this lock, so the format must not change unless
    // the filter is stopped.
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    // The peer is asked before anything is stored, so its refusal leaves the current type as it
    // was.
    if (IsConnected() && GetConnected()->QueryAccept(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    // Stored before reconnecting, because GetMediaType offers m_mtCurrent when the pins agree on a
    // type again.
    m_mtCurrent = mt;
    m_spec = spec;
    if (!IsConnected()) return S_OK;
  }
  // Outside the filter lock: the graph takes its own lock and then ours while it reconnects.
  return m_pFilter->ReconnectPin(static_cast<IPin*>(this), &mt);
}

HRESULT CPulseCapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  *ppmt = CreateMediaType(&m_mtCurrent);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPulseCapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = 1;
  *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CPulseCapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  // Index 0 is the only capability; S_FALSE tells a caller counting upwards that the list has
  // ended.
  if (iIndex > 0) return S_FALSE;
  // The default type is given here, even after SetFormat has chosen another; GetFormat tells the
  // current one.
  const CMediaType preferred = DefaultType();
  *ppmt = CreateMediaType(&preferred);
  if (*ppmt == nullptr) return E_OUTOFMEMORY;
  const AUDIO_STREAM_CONFIG_CAPS caps = PulseCaptureCaps();
  std::memcpy(pSCC, &caps, sizeof caps);
  return S_OK;
}

HRESULT CPulseCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

HRESULT CPulseCapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                              DWORD cbPropData, DWORD* pcbReturned) {
  return GetPinCategoryProperty(PIN_CATEGORY_CAPTURE, guidPropSet, dwPropID, pPropData, cbPropData, pcbReturned);
}

HRESULT CPulseCapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinCategorySupport(guidPropSet, dwPropID, pTypeSupport);
}
