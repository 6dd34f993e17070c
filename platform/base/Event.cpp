#include "platform/base/Event.h"

#include <chrono>

void CEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = true;
  }
  if (m_bManualReset) m_cv.notify_all();
  else m_cv.notify_one();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bSignalled = false;
}

DWORD CEvent::Wait(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto signalled = [this] { return m_bSignalled; };
  if (ms == 0) {
    // A look without waiting: a timed wait that has already expired would still cost a system call, and
    // streaming threads look for requests once per packet.
    if (!m_bSignalled) return WAIT_TIMEOUT;
  } else if (ms == INFINITE) {
    m_cv.wait(lock, signalled);
  } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), signalled)) {
    return WAIT_TIMEOUT;
  }
  if (!m_bManualReset) m_bSignalled = false;
  return WAIT_OBJECT_0;
}
