#pragma once
#include "ornvis/ui/InstanceRule.h"

// The system-wide primary-instance lock: an exclusive flock held until the process ends.
class CInstanceLock {
 public:
  CInstanceLock() = default;
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // Tries once, without waiting. The file lives in the machine folder, else in /tmp, readable and
  // lockable by every user so that one user's instance counts for the others too.
  InstanceLockState TryAcquire();


 private:
  int m_fd = -1;
};
