#include "outside/vcam/VcamLock.h"

#include "platform/ipc/RobustMutex.h"

bool InitSharedMutex(pthread_mutex_t* mutex) { return InitRobustMutex(mutex, false); }

CVcamLockGuard::CVcamLockGuard(pthread_mutex_t* mutex, unsigned timeoutMs) : m_pMutex(mutex) {
  // A lock whose previous owner died is taken over: a half-written frame is something a camera can live with.
  const DWORD result = WaitRobustMutex(m_pMutex, timeoutMs);
  m_bLocked = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

CVcamLockGuard::~CVcamLockGuard() {
  if (m_bLocked) pthread_mutex_unlock(m_pMutex);
}
