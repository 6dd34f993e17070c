#pragma once
// CSemaphore: a counting semaphore with a ceiling. Allocators park threads that wait for a free sample on
// it, and the reference clock releases one per period of an AdvisePeriodic.
#include <condition_variable>
#include <mutex>

#include "platform/dshow/core/SampleInterfaces.h"

class CSemaphore {
 public:
  // Starts at lInitialCount, never counts above lMaximumCount (both clamped to at least 0 and 1).
  CSemaphore(LONG lInitialCount, LONG lMaximumCount);
  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;

  // Adds lReleaseCount and wakes as many waiters. FALSE, and no change, when lReleaseCount is not positive
  // or would lift the count over the maximum. *plPreviousCount (when given) receives the count before.
  BOOL Release(LONG lReleaseCount = 1, LONG* plPreviousCount = nullptr);
  // WAIT_OBJECT_0 after taking one count within dwTimeout ms (INFINITE waits for ever), else WAIT_TIMEOUT.
  DWORD Wait(DWORD dwTimeout = INFINITE);

  HSEMAPHORE Handle() { return reinterpret_cast<HSEMAPHORE>(this); }
  // The semaphore behind a handle; NULL for a NULL handle.
  static CSemaphore* FromHandle(HSEMAPHORE h) { return reinterpret_cast<CSemaphore*>(h); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  LONG m_lCount;
  const LONG m_lMaximum;
};
