#include "platform/ipc/RobustMutex.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

// ThreadSanitizer sees a lock only through the calls it intercepts: it does not intercept the timed lock
// against the monotonic clock, and its timed lock by the wall clock takes no abandoned mutex as acquired.
#if defined(__SANITIZE_THREAD__)
#define ORN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORN_THREAD_SANITIZER 1
#endif
#endif

bool InitRobustMutex(pthread_mutex_t* mutex, bool recursive) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  (!recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0) &&
                  pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

namespace {
timespec MonotonicDeadlineAfter(DWORD ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

#ifdef ORN_THREAD_SANITIZER
bool DeadlinePassed(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The timed wait of sanitizer builds: tries that the sanitizer sees (an abandoned mutex included), a
// millisecond apart, until the same monotonic deadline. Same results, except that the wake-up is coarser and
// an owner taking its own non-recursive mutex again waits out the time instead of failing at once.
int LockBefore(pthread_mutex_t* mutex, const timespec& deadline) {
  constexpr timespec kPause{0, 1000000L};
  for (;;) {
    const int rc = pthread_mutex_trylock(mutex);
    if (rc != EBUSY) return rc;
    if (DeadlinePassed(deadline)) return ETIMEDOUT;
    nanosleep(&kPause, nullptr);
  }
}
#else
int LockBefore(pthread_mutex_t* mutex, const timespec& deadline) {
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}
#endif
}  // namespace

DWORD WaitRobustMutex(pthread_mutex_t* mutex, DWORD ms) {
  int rc;
  if (ms == INFINITE) {
    rc = pthread_mutex_lock(mutex);
  } else {
    rc = LockBefore(mutex, MonotonicDeadlineAfter(ms));
  }
  switch (rc) {
    case 0:
      return WAIT_OBJECT_0;
    case EOWNERDEAD:
      if (pthread_mutex_consistent(mutex) == 0) return WAIT_ABANDONED;
      pthread_mutex_unlock(mutex);
      return WAIT_FAILED;
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    default:
      return WAIT_FAILED;
  }
}

bool ReleaseRobustMutex(pthread_mutex_t* mutex) {
#ifdef ORN_THREAD_SANITIZER
  // The sanitizer reports an unlock by a thread that does not own the mutex before the platform refuses it:
  // the platform's own check (the owner's thread id kept in the mutex) is made here first.
  if (mutex->__data.__owner != gettid()) return false;
#endif
  return pthread_mutex_unlock(mutex) == 0;
}
