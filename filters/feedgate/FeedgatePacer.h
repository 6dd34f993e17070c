#pragma once
// CFeedgatePacer: the camera source's frame pacing. One tick is kept per loaded library and shared by every
// camera object in the process (the tray preview and the recorder pace against the same tick). Each frame
// measures the time since the previous one and sleeps for the rest of the interval; the very first frame
// after the library was loaded counts as having come at once and waits a whole interval.
#include <atomic>

#include "filters/common/FramePacer.h"
#include "platform/base/WinTypes.h"

class CFeedgatePacer {
 public:
  // Waits as a frame of this interval (milliseconds) needs. Only the clock's now and sleep are used.
  void Pace(DWORD intervalMs, const CFramePacer::Clock& clock);

 private:
  std::atomic<DWORD> m_previousTick{0};
  std::atomic<bool> m_started{false};
};

// The pacer of the library this code is linked into; it starts afresh on every load of the library.
CFeedgatePacer& LibraryFeedgatePacer();

// 1000 / fps milliseconds; 40 (25 frames per second) when the rate is unknown or not positive, which a
// header another process has just created or damaged may say.
DWORD FeedgateIntervalMs(int fps);
