#pragma once
// CAMEvent: the media runtime's event, manual or auto reset. Its handle is what IReferenceClock::AdviseTime
// signals, so a renderer can wait on an event that the clock sets.
#include "platform/base/Event.h"
#include "platform/dshow/core/SampleInterfaces.h"

class CAMEvent {
 public:
  // Auto reset unless fManualReset; starts unsignalled.
  explicit CAMEvent(BOOL fManualReset = FALSE) : m_event(fManualReset != FALSE, false) {}
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  void Set() { m_event.Set(); }
  void Reset() { m_event.Reset(); }
  // TRUE when signalled within dwTimeout ms (INFINITE waits for ever); an auto-reset event is consumed.
  BOOL Wait(DWORD dwTimeout = INFINITE);
  // TRUE when signalled now, without waiting; consumes an auto-reset event like Wait(0).
  BOOL Check() { return Wait(0); }

  HEVENT Handle() { return EventToHandle(&m_event); }

  static HEVENT EventToHandle(CEvent* pEvent) { return reinterpret_cast<HEVENT>(pEvent); }
  // The event behind a handle; NULL for a NULL handle.
  static CEvent* EventFromHandle(HEVENT hEvent) { return reinterpret_cast<CEvent*>(hEvent); }

 private:
  CEvent m_event;
};
