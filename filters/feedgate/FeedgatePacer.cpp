#include "filters/feedgate/FeedgatePacer.h"

namespace {
constexpr DWORD kDefaultIntervalMs = 40;

// Per library: the archive is linked into the camera source library only, which is built so that an unload
// really drops this object.
CFeedgatePacer g_libraryPacer;
}  // namespace

void CFeedgatePacer::Pace(DWORD intervalMs, const CFramePacer::Clock& clock) {
  const DWORD now = clock.now(clock.context);
  const DWORD previous = m_previousTick.exchange(now);
  const DWORD elapsed = m_started.exchange(true) ? now - previous : 0;
  if (elapsed < intervalMs) clock.sleep(clock.context, intervalMs - elapsed);
}

CFeedgatePacer& LibraryFeedgatePacer() { return g_libraryPacer; }

DWORD FeedgateIntervalMs(int fps) { return fps > 0 ? static_cast<DWORD>(1000 / fps) : kDefaultIntervalMs; }
