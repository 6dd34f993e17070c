#pragma once
// The writer of the shared frame section "OrnFilterData" and the reader every consumer shares.
// The writer's state belongs to the main window; it is kept here in FrameSectionWriter so the writer can
// be driven without a window.
#include <atomic>
#include <memory>
#include <vector>

#include "include/FilterDataHeader.h"
#include "platform/base/WinTypes.h"

class CNamedMutex;
class CSharedSection;

struct FrameSectionWriter {
  FrameSectionWriter();
  ~FrameSectionWriter();
  FrameSectionWriter(const FrameSectionWriter&) = delete;
  FrameSectionWriter& operator=(const FrameSectionWriter&) = delete;

  // Created by the main window at start-up ("OrnFilterMutex", no initial owner), closed at its close.
  // Null: the section is never written.
  std::unique_ptr<CNamedMutex> m_hFrameMutex;
  std::unique_ptr<CSharedSection> m_hFrameSection;
  BYTE* m_pFrameSection = nullptr;  // the writer's view of the whole section
  std::size_t m_nViewSize = 0;      // its length: the writer never trusts the shared header for it
  int m_nRemapCountdown = 30;
};

// Opens (creating when missing) "OrnFilterMutex" into writer.m_hFrameMutex; false when that fails.
bool OpenFrameMutex(FrameSectionWriter& writer);

// Publishes one 24-bit frame: data of size bytes, frame size {w, h}, fps, and the resize code readers use.
void PublishFrame(const BYTE* data, DWORD size, SIZE frameSize, int fps, int interpolation,
                  FrameSectionWriter& writer);

// Marks the current view for the readers (remapFlag 1), unmaps it, closes the section, countdown 30.
// Takes the mutex for the mark when it can get it in time; closes either way.
void CloseFrameSection(FrameSectionWriter& writer);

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
