/*
 * Reduces the wait result to TRUE when signalled, otherwise FALSE.
 */
#include "platform/dshow/core/AMEvent.h"

BOOL CAMEvent::Wait(DWORD dwTimeout) { return m_event.Wait(dwTimeout) == WAIT_OBJECT_0 ? TRUE : FALSE; }
