/*
 * Moves the graph between stopped, paused and running by passing each change to the filters, and
 * keeps the stream time that goes with it. State changes asked for through the interfaces take the
 * graph's lock and go through the Locked helpers, which change the filters first and m_state last.
 * While running, stream time is the clock minus m_tStart; while paused it is the value frozen in
 * m_rtPausedAt, from which the next Run computes its base. A filter that fails to pause or run
 * brings the whole graph back to stopped.
 */
#include "platform/dshow/graph/GraphControl.h"

#include <algorithm>
#include <chrono>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/SystemClock.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/graph/GraphTopology.h"

namespace {
// Stream time 0 lies this far after the Run call, so every filter is running before its first sample is due.
constexpr REFERENCE_TIME kStartDelay = 100000;  // 10 ms
// How long StopWhenReady lets the filters cue data before it stops them.
constexpr LONG kCueWaitMs = 2000;

CGraphRef<IReferenceClock> CreateGraphClock() {
  HRESULT hr = S_OK;
  CUnknown* object = CSystemClock::CreateInstance(nullptr, &hr);
  if (object == nullptr) return {};
  CGraphRef<IReferenceClock> clock;
  if (FAILED(hr) || FAILED(object->NonDelegatingQueryInterface(IID_IReferenceClock, clock.put_void()))) {
    delete object;  // never referenced, so nobody else will
    return {};
  }
  return clock;
}
}  // namespace

HRESULT CGraphControl::Run() {
  CAutoLock lock(&m_graph.GraphLock());
  if (m_state == State_Running) return S_OK;
  if (m_state == State_Stopped) {
    const HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  // The base makes stream time go on from the pause: paused at 20,000,000 with the clock at
  // 50,000,000, tStart is 30,100,000, and stream time reaches 20,000,000 again 10 ms from now.
  return RunLocked(ClockNow() + kStartDelay - m_rtPausedAt);
}

HRESULT CGraphControl::Pause() {
  CAutoLock lock(&m_graph.GraphLock());
  return PauseLocked();
}

HRESULT CGraphControl::Stop() {
  CAutoLock lock(&m_graph.GraphLock());
  return StopLocked();
}

HRESULT CGraphControl::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (pfs == nullptr) return E_POINTER;
  std::vector<CGraphRef<IBaseFilter>> filters;
  {
    CAutoLock lock(&m_graph.GraphLock());
    *pfs = m_state;
    // The references in this list keep the filters alive if the graph drops them during the wait.
    filters = Ordered();
  }
  // Without the graph's lock: a filter may take the whole time-out to finish its transition.
  const DWORD timeout = msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout);
  HRESULT result = S_OK;
  for (const auto& filter : filters) {
    FILTER_STATE fs{};
    const HRESULT hr = filter->GetState(timeout, &fs);
    if (FAILED(hr)) return hr;
    // An intermediate answer wins over the others; otherwise the first one that is not S_OK stays.
    // S_OK, VFW_S_CANT_CUE, S_OK gives VFW_S_CANT_CUE.
    if (hr == VFW_S_STATE_INTERMEDIATE || result == S_OK) result = hr;
  }
  return result;
}

HRESULT CGraphControl::RenderFile(BSTR) { return E_NOTIMPL; }
HRESULT CGraphControl::AddSourceFilter(BSTR, IDispatch**) { return E_NOTIMPL; }
HRESULT CGraphControl::get_FilterCollection(IDispatch**) { return E_NOTIMPL; }
HRESULT CGraphControl::get_RegFilterCollection(IDispatch**) { return E_NOTIMPL; }

HRESULT CGraphControl::StopWhenReady() {
  const HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  OAFilterState state = 0;
  // The answer is not needed: cued or timed out, the graph is stopped next. Pause has released its
  // lock by now, so the wait does not hold it.
  GetState(kCueWaitMs, &state);
  return Stop();
}

HRESULT CGraphControl::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CGraphControl::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_graph.GraphLock());
  if (m_state == State_Running) return S_OK;
  if (m_state == State_Stopped) {
    const HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  return RunLocked(tStart);
}

HRESULT CGraphControl::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  OAFilterState state = 0;
  // INFINITE becomes -1, which the other overload reads as no limit. Large finite values are
  // capped, since 0x80000000 as a LONG would be negative and wait for ever.
  const LONG timeout =
      dwMilliSecsTimeout == INFINITE ? -1 : static_cast<LONG>(std::min<DWORD>(dwMilliSecsTimeout, 0x7FFFFFFF));
  const HRESULT hr = GetState(timeout, &state);
  *State = static_cast<FILTER_STATE>(state);
  return hr;
}

HRESULT CGraphControl::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(&m_graph.GraphLock());
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  m_clock = CGraphRef<IReferenceClock>::Share(pClock);
  // Set even for a null clock, so that ChooseClockIfNeeded does not put the system clock in its
  // place.
  m_bClockChosen = true;
  DistributeClock();
  return S_OK;
}

HRESULT CGraphControl::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  *pClock = CGraphRef<IReferenceClock>(m_clock).detach();
  return S_OK;
}

REFERENCE_TIME CGraphControl::StreamTime() {
  switch (m_state) {
    case State_Running:
      // Just after a run from 0 the clock is still up to 100,000 units short of m_tStart; the
      // negative difference is reported as 0.
      return std::max<REFERENCE_TIME>(0, ClockNow() - m_tStart);
    case State_Paused:
      return m_rtPausedAt;
    default:
      return 0;
  }
}

HRESULT CGraphControl::AroundSeek(const std::function<HRESULT()>& seek) {
  const bool wasRunning = m_state == State_Running;
  if (wasRunning) {
    const HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = seek();
  if (SUCCEEDED(hr)) {
    // Sources restart their sample times at 0 after a seek: stream time starts again with them.
    m_rtPausedAt = 0;
    m_graph.Events().RestartStream();
  }
  // Runs again even when the seek failed; m_rtPausedAt then still holds the pause position, so
  // streaming goes on from there. The seek's error takes precedence over one from the run.
  if (wasRunning) {
    const HRESULT hrRun = RunLocked(ClockNow() + kStartDelay - m_rtPausedAt);
    if (SUCCEEDED(hr) && FAILED(hrRun)) hr = hrRun;
  }
  return hr;
}

HRESULT CGraphControl::SetDefaultSyncSource() {
  CAutoLock lock(&m_graph.GraphLock());
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  m_clock = CreateGraphClock();
  if (!m_clock) return E_OUTOFMEMORY;
  m_bClockChosen = true;
  DistributeClock();
  return S_OK;
}

void CGraphControl::GiveClock(IBaseFilter* filter) {
  if (m_clock) filter->SetSyncSource(m_clock.get());
}

HRESULT CGraphControl::PauseLocked() {
  if (m_state == State_Paused) return S_OK;
  const std::vector<CGraphRef<IBaseFilter>> filters = Ordered();
  if (m_state == State_Stopped) {
    // Pausing can already start data flowing, so the clock and the event state are in place before
    // a filter is told to pause.
    ChooseClockIfNeeded();
    DistributeClock();
    m_rtPausedAt = 0;
    m_graph.Events().BeginStreaming(ConnectedRenderers(filters));
  } else {
    // Read while m_state is still State_Running; in another state StreamTime would not consult the
    // clock.
    m_rtPausedAt = StreamTime();
    m_graph.Events().SetRunning(false);
  }
  HRESULT result = S_OK;
  for (const auto& filter : filters) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      AbandonTransition();
      return hr;
    }
    if (hr != S_OK) result = hr;  // S_FALSE: a renderer still waits for its first sample
  }
  m_state = State_Paused;
  return result;
}

HRESULT CGraphControl::RunLocked(REFERENCE_TIME tStart) {
  m_tStart = tStart;
  for (const auto& filter : Ordered()) {
    const HRESULT hr = filter->Run(tStart);
    if (FAILED(hr)) {
      AbandonTransition();
      return hr;
    }
  }
  m_state = State_Running;
  m_graph.Events().SetRunning(true);
  return S_OK;
}

HRESULT CGraphControl::StopLocked() {
  if (m_state == State_Stopped) return S_OK;
  // Read before anything changes, since stream time is 0 once m_state is State_Stopped.
  const REFERENCE_TIME position = m_graph.Seeking().CurrentPositionLocked();
  // From here on a late end of stream (a source aborted by the stop) is not the end of the clip.
  m_graph.Events().SetStopped();
  HRESULT result = S_OK;
  for (const auto& filter : Ordered()) {
    const HRESULT hr = filter->Stop();
    // A failure does not end the loop: the other filters are stopped too, the first error is
    // returned, and the graph counts as stopped either way.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  m_state = State_Stopped;
  m_rtPausedAt = 0;
  m_graph.Seeking().OnStopped(position);
  return result;
}

void CGraphControl::AbandonTransition() {
  m_graph.Events().SetStopped();
  for (const auto& filter : Ordered()) filter->Stop();
  m_state = State_Stopped;
  m_rtPausedAt = 0;
}

void CGraphControl::ChooseClockIfNeeded() {
  if (m_bClockChosen) return;
  // If no clock can be made, m_clock stays empty, streaming goes ahead on ClockNow's fallback, and
  // the choice is not made again.
  m_clock = CreateGraphClock();
  m_bClockChosen = true;
}

void CGraphControl::DistributeClock() {
  for (const auto& filter : m_graph.FiltersLocked()) filter->SetSyncSource(m_clock.get());
}

REFERENCE_TIME CGraphControl::ClockNow() {
  REFERENCE_TIME now = 0;
  if (m_clock && SUCCEEDED(m_clock->GetTime(&now))) return now;
  // Without a clock the graph still keeps its own stream time, for the position it reports.
  using namespace std::chrono;
  // Converts nanoseconds to 100 ns units: 1 ms is 1,000,000 ns and becomes 10,000.
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// Worked out afresh on each call from the current filters. With downstream filters first, a
// receiver is ready before its source starts to deliver.
std::vector<CGraphRef<IBaseFilter>> CGraphControl::Ordered() { return DownstreamFirst(m_graph.FiltersLocked()); }
