/*
 * Keeps a count under one mutex: Release raises it and notifies, Wait blocks until it is positive
 * and takes one.
 */
#include "platform/dshow/core/Semaphore.h"

#include <algorithm>
#include <chrono>

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaximumCount)
    : m_lMaximum(std::max<LONG>(lMaximumCount, 1)) {
  // Set in the body because m_lCount is declared before m_lMaximum and would be initialized ahead
  // of it.
  m_lCount = std::clamp<LONG>(lInitialCount, 0, m_lMaximum);
}

BOOL CSemaphore::Release(LONG lReleaseCount, LONG* plPreviousCount) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (plPreviousCount != nullptr) *plPreviousCount = m_lCount;
    // With maximum 5 and count 3, releasing 2 passes and 3 is refused; subtracting avoids overflow
    // in the sum.
    if (lReleaseCount <= 0 || lReleaseCount > m_lMaximum - m_lCount) return FALSE;
    m_lCount += lReleaseCount;
  }
  // Every waiter re-checks the count, so waking all is correct; only lReleaseCount of them get through.
  if (lReleaseCount == 1) m_cv.notify_one();
  else m_cv.notify_all();
  return TRUE;
}

DWORD CSemaphore::Wait(DWORD dwTimeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto available = [this] { return m_lCount > 0; };
  if (dwTimeout == INFINITE) {
    m_cv.wait(lock, available);
  } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(dwTimeout), available)) {
    return WAIT_TIMEOUT;
  }
  --m_lCount;
  return WAIT_OBJECT_0;
}
