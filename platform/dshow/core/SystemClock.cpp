/*
 * Keeps pending advises in a map under one mutex and lets a single worker thread fire them against
 * CLOCK_MONOTONIC. AdviseTime and AdvisePeriodic check their arguments and both end in AddAdvise,
 * which starts the worker on first use, stores the entry and wakes the worker. WorkerLoop then
 * alternates between firing what is due and sleeping until the earliest due time.
 */
#include "platform/dshow/core/SystemClock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>

#include "platform/base/Event.h"
#include "platform/dshow/core/AMEvent.h"
#include "platform/dshow/core/Semaphore.h"

REFERENCE_TIME MonotonicReferenceTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are cut down to whole units: 2 s and 350 ns give 20'000'003.
  return static_cast<REFERENCE_TIME>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

CSystemClock::CSystemClock(const char* pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CSystemClock::~CSystemClock() {
  {
    // Set under the mutex, so the worker cannot test the flag, miss the notify and then sleep. The
    // mutex must be free again before the join, because the worker needs it to leave its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bShutdown = true;
  }
  m_cv.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

CUnknown* CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  HRESULT hr = S_OK;
  CUnknown* pObject = new (std::nothrow) CSystemClock("CSystemClock", pUnk, &hr);
  if (pObject == nullptr) hr = E_OUTOFMEMORY;
  if (phr != nullptr) *phr = hr;
  return pObject;
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* pTime) {
  if (pTime == nullptr) return E_POINTER;
  *pTime = MonotonicReferenceTime();
  return S_OK;
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                 DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (hEvent == 0) return E_INVALIDARG;
  REFERENCE_TIME due = 0;
  // The sum is an absolute clock time; the builtin reports a sum beyond 64 bits instead of letting
  // it wrap.
  if (__builtin_add_overflow(baseTime, streamTime, &due) || due <= 0) return E_INVALIDARG;
  return AddAdvise(Advise{due, 0, hEvent, 0}, pdwAdviseCookie);
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                     DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (hSemaphore == 0 || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
  return AddAdvise(Advise{startTime, periodTime, 0, hSemaphore}, pdwAdviseCookie);
}

HRESULT CSystemClock::AddAdvise(const Advise& advise, DWORD_PTR* pdwAdviseCookie) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the mutex, so two first advises cannot both start a thread. The new worker
    // blocks on that mutex until the entry is stored.
    if (!m_worker.joinable()) {
      try {
        m_worker = std::thread([this] { WorkerLoop(); });
      } catch (const std::exception&) {
        return E_OUTOFMEMORY;
      }
    }
    // Numbering starts at 1, so the 0 that callers preset for a failure is not mistaken for a
    // cookie.
    const DWORD_PTR cookie = m_nextCookie++;
    m_advises.emplace(cookie, advise);
    *pdwAdviseCookie = cookie;
  }
  m_cv.notify_all();  // the new advise may be due before the one the worker sleeps for
  return S_OK;
}

HRESULT CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // FireDue runs under the same mutex, so once this returns the advise can no longer signal.
  return m_advises.erase(dwAdviseCookie) != 0 ? S_OK : S_FALSE;
}

void CSystemClock::FireDue(REFERENCE_TIME now) {
  for (auto it = m_advises.begin(); it != m_advises.end();) {
    Advise& advise = it->second;
    if (advise.due > now) {
      ++it;
      continue;
    }
    if (advise.period == 0) {
      CAMEvent::EventFromHandle(advise.hEvent)->Set();
      it = m_advises.erase(it);
      continue;
    }
    CSemaphore::FromHandle(advise.hSemaphore)->Release(1);
    // Due 100, period 30, now 175: missed is 2 and the next due time is 100 + 3 * 30 = 190, the
    // first one after now. The single release above stands for 100, 130 and 160.
    const REFERENCE_TIME missed = (now - advise.due) / advise.period;
    REFERENCE_TIME next = 0;
    if (__builtin_mul_overflow(missed + 1, advise.period, &next) || __builtin_add_overflow(advise.due, next, &next)) {
      it = m_advises.erase(it);  // the next period lies beyond the clock's range: it would never come
      continue;
    }
    advise.due = next;
    ++it;
  }
}

void CSystemClock::WorkerLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bShutdown) {
    FireDue(MonotonicReferenceTime());
    if (m_advises.empty()) {
      // Nothing to time, so it sleeps until AddAdvise or the destructor notifies; the loop then
      // tests the flag and the map again.
      m_cv.wait(lock);
      continue;
    }
    REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
    for (const auto& entry : m_advises) next = std::min(next, entry.second.due);
    // Waits by duration on the monotonic clock; the loop re-reads the time, so an early wake-up is harmless.
    const REFERENCE_TIME wait = std::max<REFERENCE_TIME>(next - MonotonicReferenceTime(), 0);
    // The cap of one hour keeps the multiplication to nanoseconds from overflowing; a later advise
    // just takes several rounds.
    m_cv.wait_for(lock, std::chrono::nanoseconds(std::min<REFERENCE_TIME>(wait, 36'000'000'000LL) * 100));
  }
}
