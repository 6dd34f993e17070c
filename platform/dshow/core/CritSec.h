#pragma once
// The media runtime's lock and its scope guard. Recursive, because a filter's lock is entered again on the
// same thread (Stop -> the base Stop -> a pin's Inactive; Run -> Pause). Classes that lock themselves
// (allocators) derive from CCritSec and write CAutoLock lock(this).
#include "platform/base/CriticalSection.h"

class CCritSec : public CCriticalSection {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};
