#pragma once
// CVirtualPacingClock: a clock for a source's frame pacing whose time passes only while the pacer waits.
// Frames then take no time to make, so the pacing alone decides when each one leaves, and the tick count
// read when a frame arrives tells that moment exactly, however slow the machine. No real wait happens.
#include <atomic>

#include "filters/common/FramePacer.h"

class CVirtualPacingClock {
 public:
  CFramePacer::Clock Clock() { return {&Now, &Advance, &Advance, this}; }
  DWORD Ticks() const { return m_ticks; }

 private:
  static DWORD Now(void* self) { return static_cast<CVirtualPacingClock*>(self)->m_ticks; }
  static void Advance(void* self, DWORD ms) { static_cast<CVirtualPacingClock*>(self)->m_ticks += ms; }

  std::atomic<DWORD> m_ticks{100000};
};
