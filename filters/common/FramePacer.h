#pragma once
// CFramePacer: the frame pacing that the desktop and still-image sources share. The interval is taken from
// the frame duration of the first frame after the library was loaded and kept while it stays loaded. Each
// frame measures the time since the previous one, takes the new tick before waiting, and, when it is early,
// waits twice for the missing time. Frames made faster than the interval therefore leave in pairs: two back
// to back, then a pause of about two intervals, one frame per interval on average.
//
// One pacer exists per library (LibraryFramePacer) and is shared by every filter object of it without a
// lock, so its values are atomics.
#include <atomic>

#include "platform/base/WinTypes.h"

class CFramePacer {
 public:
  // Where time comes from: the tick count in milliseconds and the two waits.
  struct Clock {
    DWORD (*now)(void* context);
    void (*sleep)(void* context, DWORD ms);  // the first wait
    void (*wait)(void* context, DWORD ms);   // the second wait, on an event nothing signals
    void* context;
  };
  // GetTickCount, Sleep and a wait on a fresh event.
  static Clock SystemClock();

  // Waits as the frame of this duration (100-ns units) needs before it is delivered.
  void Pace(REFERENCE_TIME avgTimePerFrame, const Clock& clock);
  // The interval in milliseconds; 0 until the first frame.
  DWORD Interval() const { return m_interval; }

 private:
  std::atomic<DWORD> m_interval{0};
  std::atomic<DWORD> m_previousTick{0};
  std::atomic<DWORD> m_flags{0};  // bit 0: the interval is set
};

// The pacer of the library this code is linked into; it starts afresh on every load of the library.
CFramePacer& LibraryFramePacer();
