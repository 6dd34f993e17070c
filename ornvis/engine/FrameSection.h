#pragma once
// The writer of the shared frame section "OrnFilterData". Its reader is the camera source filter's
// (filters/common/FrameSectionReader), in whatever process the filter runs.
// The writer's state belongs to the main window; it is kept here in FrameSectionWriter so the writer can
// be driven without a window.
#include <memory>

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
