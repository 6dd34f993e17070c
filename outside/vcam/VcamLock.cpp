#include "outside/vcam/VcamLock.h"

#include <cerrno>
#include <ctime>

bool InitSharedMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

namespace {
timespec DeadlineAfter(unsigned timeoutMs) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}
}  // namespace

CVcamLockGuard::CVcamLockGuard(pthread_mutex_t* mutex, unsigned timeoutMs) : m_pMutex(mutex) {
  const timespec deadline = DeadlineAfter(timeoutMs);
  const int rc = pthread_mutex_clocklock(m_pMutex, CLOCK_MONOTONIC, &deadline);
  if (rc == 0) {
    m_bLocked = true;
  } else if (rc == EOWNERDEAD) {
    // The previous owner died holding it: take it over and mark it usable again.
    m_bLocked = pthread_mutex_consistent(m_pMutex) == 0;
    if (!m_bLocked) pthread_mutex_unlock(m_pMutex);
  }
}

CVcamLockGuard::~CVcamLockGuard() {
  if (m_bLocked) pthread_mutex_unlock(m_pMutex);
}
