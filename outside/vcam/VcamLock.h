#pragma once
// The locks inside the device's shared memory: robust, process-shared pthread mutexes. Robust, because
// a camera client or the program can die while holding one; the next locker then gets it (and the data it
// guards may hold a half-written frame, which a camera can live with).
#include <pthread.h>

// Initialises a mutex that lives in shared memory. False when the platform refuses.
bool InitSharedMutex(pthread_mutex_t* mutex);

// Holds a shared mutex for a scope. Waits at most timeoutMs: a process stopped while holding the lock must
// not stall the program's streaming thread for ever.
class CVcamLockGuard {
 public:
  CVcamLockGuard(pthread_mutex_t* mutex, unsigned timeoutMs);
  ~CVcamLockGuard();
  CVcamLockGuard(const CVcamLockGuard&) = delete;
  CVcamLockGuard& operator=(const CVcamLockGuard&) = delete;

  bool Locked() const { return m_bLocked; }

 private:
  pthread_mutex_t* m_pMutex;
  bool m_bLocked = false;
};
