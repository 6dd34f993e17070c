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
  int m_nRemapCountdown = 30;
};

// Opens (creating when missing) "OrnFilterMutex" into writer.m_hFrameMutex; false when that fails.
bool OpenFrameMutex(FrameSectionWriter& writer);

// Publishes one 24-bit frame: data of size bytes, frame size {w, h}, fps, and the resize code readers use.
void PublishFrame(const BYTE* data, DWORD size, SIZE frameSize, int fps, int interpolation,
                  FrameSectionWriter& writer);

// Marks the current view for the readers (remapFlag 1), unmaps it, closes the section, countdown 30.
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

  // The last fps seen, read without the lock for pacing; 0 before any read.
  int PacingFps() const { return m_nFps.load(std::memory_order_relaxed); }

 private:
  bool OpenMutex();
  bool MapSection();
  void Unmap();

  std::unique_ptr<CNamedMutex> m_pMutex;
  BYTE* m_pView = nullptr;
  std::size_t m_nViewSize = 0;
  std::atomic<int> m_nFps{0};
};
