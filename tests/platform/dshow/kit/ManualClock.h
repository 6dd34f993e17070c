#pragma once
// CManualClock: a reference clock that only the test moves. A graph given it with SetSyncSource presents
// each sample when the test has advanced the clock to the sample's time, never before and never because the
// machine was slow, so what depends on exact timing can be judged exactly. Advises fire in Advance (an
// advise for a time already reached fires at once), on the advancing thread.
#include <map>
#include <mutex>

#include "platform/dshow/core/AMEvent.h"
#include "platform/dshow/core/SampleInterfaces.h"
#include "platform/dshow/core/Semaphore.h"

class CManualClock : public IReferenceClock {
 public:
  explicit CManualClock(REFERENCE_TIME start) : m_now(start) {}

  // Lives as long as the test that made it; the graph's references do not own it.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
      *ppv = static_cast<IReferenceClock*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT GetTime(REFERENCE_TIME* pTime) override {
    if (pTime == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *pTime = m_now;
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                     DWORD_PTR* pdwAdviseCookie) override {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    if (hEvent == 0) return E_INVALIDARG;
    return Add({baseTime + streamTime, 0, hEvent, 0}, pdwAdviseCookie);
  }
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                         DWORD_PTR* pdwAdviseCookie) override {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    if (hSemaphore == 0 || periodTime <= 0) return E_INVALIDARG;
    return Add({startTime, periodTime, 0, hSemaphore}, pdwAdviseCookie);
  }
  HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_advises.erase(dwAdviseCookie) > 0 ? S_OK : S_FALSE;
  }

  // Moves the clock on by `delta` and fires what has come due.
  void Advance(REFERENCE_TIME delta) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now += delta;
    FireDueLocked();
  }

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    HEVENT hEvent;
    HSEMAPHORE hSemaphore;
  };

  HRESULT Add(const Advise& advise, DWORD_PTR* pdwAdviseCookie) {
    std::lock_guard<std::mutex> hold(m_lock);
    *pdwAdviseCookie = m_nextCookie++;
    m_advises[*pdwAdviseCookie] = advise;
    FireDueLocked();
    return S_OK;
  }
  // Periods passed over by one Advance release the semaphore once, as the system clock skips missed ones.
  void FireDueLocked() {
    for (auto it = m_advises.begin(); it != m_advises.end();) {
      Advise& advise = it->second;
      if (advise.due > m_now) {
        ++it;
      } else if (advise.period == 0) {
        CAMEvent::EventFromHandle(advise.hEvent)->Set();
        it = m_advises.erase(it);
      } else {
        CSemaphore::FromHandle(advise.hSemaphore)->Release(1);
        advise.due += ((m_now - advise.due) / advise.period + 1) * advise.period;
        ++it;
      }
    }
  }

  std::mutex m_lock;  // everything below
  REFERENCE_TIME m_now;
  std::map<DWORD_PTR, Advise> m_advises;
  DWORD_PTR m_nextCookie = 1;
};
