#pragma once
// CSystemClock: the graph's reference clock, on CLOCK_MONOTONIC in 100 ns units (it never goes back when
// the wall clock is set). Renderers present samples by asking it to signal an event at a sample's time
// (AdviseTime) or to release a semaphore once per period (AdvisePeriodic). One worker thread, started by
// the first advise, fires the advises in time order.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/CUnknown.h"
#include "platform/dshow/core/SampleInterfaces.h"

inline constexpr CLSID CLSID_SystemClock = MakeGuid("E436EBB1-524F-11CE-9F53-0020AF0BA770");

// The monotonic time in 100 ns units.
REFERENCE_TIME MonotonicReferenceTime();

class CSystemClock : public CUnknown, public IReferenceClock {
 public:
  CSystemClock(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CSystemClock() override;

  // The creation function of the class table.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetTime(REFERENCE_TIME* pTime) override;
  // E_POINTER without a cookie pointer; E_INVALIDARG for a NULL event or a time that is not positive or
  // overflows. A time already past signals at once. The advise ends when it fires.
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                     DWORD_PTR* pdwAdviseCookie) override;
  // E_POINTER without a cookie pointer; E_INVALIDARG for a NULL semaphore, a negative start or a period
  // that is not positive. Periods missed while the machine was busy are skipped, not released in a burst.
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                         DWORD_PTR* pdwAdviseCookie) override;
  // S_OK when the advise was pending, S_FALSE for an unknown (or already fired one-shot) cookie.
  HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    HEVENT hEvent;          // one-shot advises
    HSEMAPHORE hSemaphore;  // periodic advises
  };

  HRESULT AddAdvise(const Advise& advise, DWORD_PTR* pdwAdviseCookie);
  void WorkerLoop();
  // Fires the advises that are due; called with m_mutex held.
  void FireDue(REFERENCE_TIME now);

  std::mutex m_mutex;  // guards everything below
  std::condition_variable m_cv;
  std::map<DWORD_PTR, Advise> m_advises;
  DWORD_PTR m_nextCookie = 1;
  bool m_bShutdown = false;
  std::thread m_worker;
};
