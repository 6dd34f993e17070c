/*
 * Holds the streaming thread with its sample until the graph's state and clock let it be
 * presented. Samples, end of stream and flushes enter through CRendererInputPin, which forwards
 * them to the renderer; Receive then waits in WaitForPresentation. Stop, Pause, Run and
 * OnBeginFlush change the state under m_mutex and wake that wait through m_cv, on which GetState
 * waits too. m_bHaveSample and m_bEndOfStream tell whether a pause is complete, and
 * m_bCompleteSent keeps EC_COMPLETE from being repeated for one stream.
 */
#include "platform/dshow/base/BaseRenderer.h"

#include <chrono>

#include "platform/dshow/base/PosPassThru.h"
#include "platform/dshow/core/DShowErrors.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin("Renderer input", pRenderer, pLock, phr, pName), m_pRenderer(pRenderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  // The renderer can still refuse, so it is asked before the pin stores the type; it must read the
  // type from its argument, not from the pin's CurrentMediaType.
  const HRESULT hr = m_pRenderer->SetMediaType(pmt);
  return FAILED(hr) ? hr : CBaseInputPin::SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect() {
  // Also runs for attempts that failed before SetMediaType, so a renderer must accept it without
  // having been given a type.
  m_pRenderer->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return m_pRenderer->Receive(pSample);
}

HRESULT CRendererInputPin::EndOfStream() {
  m_pRenderer->OnEndOfStream();
  return S_OK;
}

HRESULT CRendererInputPin::BeginFlush() {
  const HRESULT hr = CBaseInputPin::BeginFlush();
  // The renderer's flush lies inside the base pin's: begun after it here, ended before it in
  // EndFlush.
  m_pRenderer->OnBeginFlush();
  return hr;
}

HRESULT CRendererInputPin::EndFlush() {
  m_pRenderer->OnEndFlush();
  return CBaseInputPin::EndFlush();
}

// The base receives the address of m_csFilter before that member is constructed, so its
// constructor may keep the address but not lock it. m_csFilter is declared before m_pin, so the
// pin gets a finished lock.
CBaseRenderer::CBaseRenderer(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, LPCWSTR pPinName)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid), m_pin(this, &m_csFilter, phr, pPinName) {}

CBaseRenderer::~CBaseRenderer() { SafeRelease(m_pPosition); }

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) {
    CAutoLock lock(&m_csFilter);
    // Created under the lock so that two simultaneous requests cannot make two objects; later
    // requests reuse the first.
    if (m_pPosition == nullptr) {
      const HRESULT hr = CreatePosPassThru(GetOwner(), TRUE, &m_pin, &m_pPosition);
      if (FAILED(hr)) return hr;
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

HRESULT CBaseRenderer::Stop() {
  {
    // First release a streaming thread waiting for its sample's time, so the base Stop does not wait
    // behind it.
    std::lock_guard guard(m_mutex);
    m_renderState = State_Stopped;
    m_bHaveSample = m_bEndOfStream = m_bCompleteSent = false;
    m_cv.notify_all();
  }
  return CBaseFilter::Stop();
}

HRESULT CBaseRenderer::Pause() {
  {
    std::lock_guard guard(m_mutex);
    // Stop clears these too, but a sample entering WaitForPresentation after Stop sets
    // m_bHaveSample before it sees the stopped state. A pause from running keeps the flags.
    if (m_renderState == State_Stopped) m_bHaveSample = m_bEndOfStream = m_bCompleteSent = false;
    // Set before the base Pause, because a sample arriving while the state still read stopped
    // would be turned away with S_FALSE.
    m_renderState = State_Paused;
    m_cv.notify_all();
  }
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  std::lock_guard guard(m_mutex);
  return (CuedLocked() || !m_pin.IsConnected()) ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  IReferenceClock* clock = nullptr;
  GetSyncSource(&clock);
  bool ended = false;
  {
    std::lock_guard guard(m_mutex);
    // Clock, start time and state change under one lock, so a woken thread cannot compute a due
    // time from a mix of old and new values.
    m_clock = CGraphRef<IReferenceClock>::Adopt(clock);
    m_tRunStart = tStart;
    m_renderState = State_Running;
    // Picks up an end of stream that arrived during the pause. The event itself is sent after
    // unlocking, since m_mutex is not recursive and a handler may call back into the renderer.
    ended = m_bEndOfStream && !m_bCompleteSent;
    m_bCompleteSent = m_bCompleteSent || ended;
    m_cv.notify_all();
  }
  if (ended) SignalComplete();
  return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  std::unique_lock lock(m_mutex);
  *State = m_renderState;
  if (m_renderState != State_Paused || !m_pin.IsConnected()) return S_OK;
  auto settled = [this] { return CuedLocked() || m_renderState != State_Paused; };
  // INFINITE needs the untimed wait, as it would otherwise be a finite number of milliseconds; 0
  // only polls.
  const bool ready = dwMSecs == INFINITE ? (m_cv.wait(lock, settled), true)
                                         : m_cv.wait_for(lock, std::chrono::milliseconds(dwMSecs), settled);
  *State = m_renderState;
  return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
  const HRESULT hr = WaitForPresentation(pSample);
  return hr == S_OK ? DoRenderSample(pSample) : hr;
}

HRESULT CBaseRenderer::WaitForPresentation(IMediaSample* pSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  std::unique_lock lock(m_mutex);
  if (!m_bHaveSample && m_renderState == State_Paused) {
    // Shown before the pause counts as complete, so whoever waits for the pause finds the picture; and
    // outside the lock: a video renderer composes and asks for a paint, which may take a while.
    lock.unlock();
    OnReceiveFirstSample(pSample);
    lock.lock();
  }
  m_bHaveSample = true;
  m_cv.notify_all();
  for (;;) {
    if (m_renderState == State_Stopped || m_bFlushing) return S_FALSE;
    if (m_renderState == State_Paused) {
      m_cv.wait(lock);  // the paused renderer holds its sample until run, stop or flush
      continue;
    }
    REFERENCE_TIME now = 0;
    if (!timed || !m_clock || FAILED(m_clock->GetTime(&now))) return S_OK;
    // Times are in 100 ns units, hence the division by 10 below; the added 1 avoids a zero wait.
    // With m_tRunStart 50000000 and start 400000, due is 50400000, and at now 50000000 the wait is
    // 40001 microseconds. A sample held over a pause is timed against the new run's start.
    const REFERENCE_TIME due = m_tRunStart + start;
    if (now >= due) return S_OK;
    // Woken early by a state change, or on time: either way the loop looks again.
    m_cv.wait_for(lock, std::chrono::microseconds((due - now) / 10 + 1));
  }
}

void CBaseRenderer::OnEndOfStream() {
  bool ended = false;
  {
    std::lock_guard guard(m_mutex);
    if (m_renderState == State_Stopped || m_bFlushing) return;
    m_bEndOfStream = true;
    ended = m_renderState == State_Running && !m_bCompleteSent;
    m_bCompleteSent = m_bCompleteSent || ended;
    // Wakes GetState as well, since an end of stream completes a pause even without a sample.
    m_cv.notify_all();
  }
  if (ended) SignalComplete();
}

void CBaseRenderer::OnBeginFlush() {
  std::lock_guard guard(m_mutex);
  m_bFlushing = true;
  // Forgetting the old end of stream lets the data after the flush signal its own.
  m_bEndOfStream = m_bCompleteSent = false;
  m_cv.notify_all();
}

void CBaseRenderer::OnEndFlush() {
  std::lock_guard guard(m_mutex);
  m_bFlushing = false;
  m_bHaveSample = false;  // a paused renderer waits for the first sample of the new segment
}

void CBaseRenderer::SignalComplete() { NotifyEvent(EC_COMPLETE, S_OK, 0); }
