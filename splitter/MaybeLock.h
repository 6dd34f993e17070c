#pragma once
// CMaybeLock: the demuxer's scoped hold of the filter lock, which tolerates a demuxer made without one (tests,
// tools).
#include "platform/base/CriticalSection.h"

class CMaybeLock {
 public:
  explicit CMaybeLock(CCriticalSection* cs) : m_cs(cs) {
    if (m_cs) m_cs->Lock();
  }
  ~CMaybeLock() {
    if (m_cs) m_cs->Unlock();
  }
  CMaybeLock(const CMaybeLock&) = delete;
  CMaybeLock& operator=(const CMaybeLock&) = delete;

 private:
  CCriticalSection* m_cs;
};
