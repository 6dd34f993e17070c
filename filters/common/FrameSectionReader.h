#pragma once
// The reader of the shared frame section "OrnFilterData": the camera source filter reads it in whatever
// process the filter runs (another program's, or the main program's own for recording and the tray
// preview). Its rules: open without creating, wait at most 40 ms, map no more than the object holds, trust
// no header field across processes.
#include <atomic>
#include <memory>
#include <vector>

#include "include/FilterDataHeader.h"
#include "platform/base/WinTypes.h"

class CNamedMutex;

// What a reader copied out of the section.
struct SectionFrame {
  std::vector<BYTE> pixels;  // dataSize bytes
  int width = 0;
  int height = 0;
  int interpolation = 0;
  int fps = 0;
};

// The reader every consumer of the section shares (camera source filter, tray preview).
class CFrameSectionReader {
 public:
  CFrameSectionReader();
  ~CFrameSectionReader();
  CFrameSectionReader(const CFrameSectionReader&) = delete;
  CFrameSectionReader& operator=(const CFrameSectionReader&) = delete;

  enum class Result {
    NewFrame,    // frame holds a fresh copy
    Unchanged,   // mutex not obtained in time: keep using the previous copy
    NoFrame,     // no mutex, no section, or nothing published yet: serve the placeholder
    Refused,     // the section's header did not hold up against what was mapped
  };

  // One frame's worth of reading under the mutex (at most 40 ms wait), following the readers' rules.
  Result Read(SectionFrame& frame);

  // A new camera instance's first look: the published frame size and rate, read under the mutex (at most
  // 40 ms), mapping the section when no view exists yet. False (nothing written) without a mutex, without
  // a published frame, on a time-out or a header that does not hold up.
  bool ReadFormat(SIZE& size, int& fps);

  // Lets go of the view; the next read maps whatever carries the name by then. A stream that starts
  // again begins with a fresh view instead of one the writer may have replaced meanwhile.
  void Remap();

  // The last positive fps seen, kept for pacing without the lock; 0 before any (the caller's default).
  int PacingFps() const { return m_nFps.load(std::memory_order_relaxed); }

 private:
  enum class MapOutcome { Mapped, Absent, Refused };
  bool OpenMutex();
  MapOutcome MapSection();
  Result ReadLocked(SectionFrame& frame);
  void Unmap();

  std::unique_ptr<CNamedMutex> m_pMutex;
  BYTE* m_pView = nullptr;
  std::size_t m_nViewSize = 0;
  std::atomic<int> m_nFps{0};
};
