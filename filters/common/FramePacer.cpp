#include "filters/common/FramePacer.h"

#include "platform/base/Event.h"
#include "platform/base/Time.h"

namespace {
constexpr DWORD kIntervalSet = 0x1;

DWORD SystemNow(void*) { return GetTickCount(); }
void SystemSleep(void*, DWORD ms) { Sleep(ms); }
void SystemWait(void*, DWORD ms) {
  CEvent never(true, false);
  never.Wait(ms);
}

// Per library: this archive is linked into each source library, and the libraries are built so that an
// unload really drops this object (a reload takes a new interval).
CFramePacer g_libraryPacer;
}  // namespace

CFramePacer::Clock CFramePacer::SystemClock() { return {SystemNow, SystemSleep, SystemWait, nullptr}; }

void CFramePacer::Pace(REFERENCE_TIME avgTimePerFrame, const Clock& clock) {
  if ((m_flags & kIntervalSet) == 0) {
    m_interval = static_cast<DWORD>(avgTimePerFrame / 10000);
    m_previousTick = clock.now(clock.context) - m_interval;  // the first frame is not held back
    m_flags |= kIntervalSet;
  }
  const DWORD now = clock.now(clock.context);
  const DWORD elapsed = now - m_previousTick;
  m_previousTick = now;
  const DWORD interval = m_interval;
  if (elapsed < interval) {
    clock.sleep(clock.context, interval - elapsed);
    clock.wait(clock.context, interval - elapsed);
  }
}

CFramePacer& LibraryFramePacer() { return g_libraryPacer; }
