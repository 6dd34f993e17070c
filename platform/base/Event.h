#pragma once
// A Win32-style event: manual or auto reset, with timed waits.
#include <condition_variable>
#include <mutex>

#include "platform/base/WinTypes.h"

class CEvent {
 public:
  CEvent(bool manualReset, bool initialState) : m_bManualReset(manualReset), m_bSignalled(initialState) {}
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  // WAIT_OBJECT_0 when signalled within ms (INFINITE waits for ever), WAIT_TIMEOUT otherwise.
  // An auto-reset event is consumed by the wait that sees it.
  DWORD Wait(DWORD ms);
  // True when signalled now; consumes an auto-reset event like a zero-time wait.
  bool Check() { return Wait(0) == WAIT_OBJECT_0; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  const bool m_bManualReset;
  bool m_bSignalled;
};
