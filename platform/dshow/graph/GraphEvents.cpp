/*
 * Turns what filters report into events the application can fetch, and folds the end-of-stream
 * reports of the renderers into a single completion. Reports enter through Notify, where
 * EC_COMPLETE is counted against the set BeginStreaming recorded, while other codes go straight to
 * the queue that GetEvent drains. m_lock guards the phase, the counts and the completion code, and
 * m_cvCompletion wakes WaitForCompletion when that code is set. Queue is called after m_lock has
 * been released, so the queue's work never runs under it.
 */
#include "platform/dshow/graph/GraphEvents.h"

#include <chrono>

#include "platform/dshow/core/DShowErrors.h"

namespace {
// A negative timeout means no limit: -1 becomes INFINITE, 250 stays 250.
DWORD WaitMs(LONG msTimeout) { return msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout); }
}  // namespace

HRESULT CGraphEvents::GetEventHandle(OAEVENT* hEvent) {
  if (hEvent == nullptr) return E_POINTER;
  // The handle is the address of a manual-reset CEvent that stays set while events are queued.
  *hEvent = reinterpret_cast<OAEVENT>(&m_queue.HasEventsEvent());
  return S_OK;
}

HRESULT CGraphEvents::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
  GraphEvent event{};
  if (!m_queue.Take(&event, WaitMs(msTimeout))) {
    *lEventCode = 0;
    *lParam1 = *lParam2 = 0;
    return E_ABORT;
  }
  *lEventCode = event.code;
  *lParam1 = event.param1;
  *lParam2 = event.param2;
  return S_OK;
}

HRESULT CGraphEvents::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  if (pEvCode == nullptr) return E_POINTER;
  *pEvCode = 0;
  std::unique_lock guard(m_lock);
  if (m_phase != Phase::Running) return VFW_E_WRONG_STATE;
  // The code stays set until BeginStreaming or RestartStream clears it, so a wait that begins
  // after the stream has ended returns at once.
  auto done = [this] { return m_lCompletionCode != 0; };
  if (msTimeout < 0) {
    m_cvCompletion.wait(guard, done);
  } else if (!m_cvCompletion.wait_for(guard, std::chrono::milliseconds(msTimeout), done)) {
    return E_ABORT;
  }
  *pEvCode = m_lCompletionCode;
  return S_OK;
}

HRESULT CGraphEvents::CancelDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;  // the only event the graph handles itself
  std::lock_guard guard(m_lock);
  m_bDefaultComplete = false;
  return S_OK;
}

HRESULT CGraphEvents::RestoreDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  m_bDefaultComplete = true;
  return S_OK;
}

HRESULT CGraphEvents::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  return S_OK;  // no event of this graph carries memory of its own
}

HRESULT CGraphEvents::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  m_queue.SetNotifyWindow(hwnd, static_cast<UINT>(lMsg), lInstanceData);
  return S_OK;
}

HRESULT CGraphEvents::SetNotifyFlags(LONG lNoNotifyFlags) {
  if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  m_queue.SetNotifyFlags(lNoNotifyFlags);
  return S_OK;
}

HRESULT CGraphEvents::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (lplNoNotifyFlags == nullptr) return E_POINTER;
  *lplNoNotifyFlags = m_queue.NotifyFlags();
  return S_OK;
}

HRESULT CGraphEvents::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  if (EventCode != EC_COMPLETE) {
    // An abort ends the wait whatever the phase and however many renderers have finished. It also
    // replaces a completion code set earlier.
    if (EventCode == EC_USERABORT || EventCode == EC_ERRORABORT) {
      std::lock_guard guard(m_lock);
      m_lCompletionCode = EventCode;
      m_cvCompletion.notify_all();
    }
    Queue(EventCode, EventParam1, EventParam2);
    return S_OK;
  }
  bool passThrough = false;
  bool streamEnded = false;
  {
    std::lock_guard guard(m_lock);
    // Tested before m_bDefaultComplete, so reports from a stopped graph are dropped in
    // pass-through mode as well.
    if (m_phase == Phase::Stopped) return S_OK;
    // Passed-through reports are neither counted nor stored as a completion code, so they do not
    // wake WaitForCompletion.
    if (!m_bDefaultComplete) {
      passThrough = true;
    } else if (RecordCompleteLocked(EventParam2) && m_phase == Phase::Running && !m_bCompleteSent) {
      streamEnded = m_bCompleteSent = true;
      m_lCompletionCode = EC_COMPLETE;
      m_cvCompletion.notify_all();
    }
  }
  if (passThrough) Queue(EC_COMPLETE, EventParam1, EventParam2);
  if (streamEnded) Queue(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

// A renderer is identified by its pointer value. With renderers {A, B}, A reporting twice leaves
// one entry and 1 < 2; B then makes 2 >= 2. Unknown renderers are ignored, but each report with 0
// adds to the count.
bool CGraphEvents::RecordCompleteLocked(LONG_PTR renderer) {
  if (renderer == 0) {
    ++m_anonymousCompleted;
  } else if (m_renderers.count(renderer) != 0) {
    m_completed.insert(renderer);
  }
  return CompleteLocked();
}

bool CGraphEvents::CompleteLocked() const {
  // Without the empty test, a graph with no renderers would satisfy 0 >= 0 and complete at once.
  return !m_renderers.empty() && m_completed.size() + m_anonymousCompleted >= m_renderers.size();
}

void CGraphEvents::BeginStreaming(const std::vector<CGraphRef<IBaseFilter>>& renderers) {
  std::lock_guard guard(m_lock);
  m_renderers.clear();
  // The pointers serve only as keys for comparison; no reference is kept. Notify must receive the
  // same IBaseFilter pointer value to match.
  for (const auto& renderer : renderers) m_renderers.insert(reinterpret_cast<LONG_PTR>(renderer.get()));
  m_phase = Phase::Paused;
  m_completed.clear();
  m_anonymousCompleted = 0;
  m_bCompleteSent = false;
  m_lCompletionCode = 0;
}

void CGraphEvents::SetRunning(bool running) {
  bool streamEnded = false;
  {
    std::lock_guard guard(m_lock);
    m_phase = running ? Phase::Running : Phase::Paused;
    // Renderers that reached the end while paused count once the graph runs.
    if (running && m_bDefaultComplete && !m_bCompleteSent && CompleteLocked()) {
      streamEnded = m_bCompleteSent = true;
      m_lCompletionCode = EC_COMPLETE;
      m_cvCompletion.notify_all();
    }
  }
  if (streamEnded) Queue(EC_COMPLETE, S_OK, 0);
}

void CGraphEvents::SetStopped() {
  std::lock_guard guard(m_lock);
  // m_lCompletionCode and m_renderers survive a stop; the next BeginStreaming replaces them.
  m_phase = Phase::Stopped;
  m_completed.clear();
  m_anonymousCompleted = 0;
  m_bCompleteSent = false;
}

void CGraphEvents::RestartStream() {
  std::lock_guard guard(m_lock);
  // Phase and renderers stay as they are, so a running graph can complete again after the seek.
  m_completed.clear();
  m_anonymousCompleted = 0;
  m_bCompleteSent = false;
  m_lCompletionCode = 0;
}

void CGraphEvents::Queue(LONG code, LONG_PTR param1, LONG_PTR param2) { m_queue.Add({code, param1, param2}); }
