#include "filters/common/FrameSectionReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"

namespace {

constexpr DWORD kReaderWaitMs = 40;
constexpr std::size_t kHeaderSize = sizeof(FilterDataHeader);

bool Obtained(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

const FilterDataHeader* HeaderOf(const BYTE* view) { return reinterpret_cast<const FilterDataHeader*>(view); }

// Checks a header read from a view of viewSize bytes before anything is copied: another process (or a
// writer that died half-way) may have left sizes that point past the view or describe no picture.
bool HeaderHoldsUp(const FilterDataHeader& header, std::size_t viewSize) {
  if (header.mapSize < kHeaderSize || header.dataSize == 0) return false;
  if (kHeaderSize + static_cast<std::uint64_t>(header.dataSize) > viewSize) return false;
  if (header.width <= 0 || header.height <= 0) return false;
  return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) * 3 <=
         header.dataSize;
}

void DropCopy(SectionFrame& frame) {
  frame.pixels.clear();
  frame.width = frame.height = frame.interpolation = frame.fps = 0;
}

}  // namespace

CFrameSectionReader::CFrameSectionReader() = default;

CFrameSectionReader::~CFrameSectionReader() { Unmap(); }

bool CFrameSectionReader::OpenMutex() {
  // Synchronisation only: a reader never creates the writer's mutex.
  m_pMutex = CNamedMutex::Open(kFrameMutexName);
  return m_pMutex != nullptr;
}

CFrameSectionReader::MapOutcome CFrameSectionReader::MapSection() {
  auto section = CSharedSection::OpenExisting(kFrameSectionName);
  if (!section) return MapOutcome::Absent;
  // Map no more than the object really holds: a view past its end faults on the first read.
  const std::size_t realSize = section->RealSize();
  if (realSize < kHeaderSize) return MapOutcome::Refused;
  BYTE* first = section->Map(0, kHeaderSize, false);
  if (first == nullptr) return MapOutcome::Refused;
  const DWORD mapSize = HeaderOf(first)->mapSize;
  CSharedSection::Unmap(first, kHeaderSize);
  if (mapSize < kHeaderSize) return MapOutcome::Refused;

  const std::size_t length = std::min<std::size_t>(realSize, mapSize);
  m_pView = section->Map(0, length, false);
  if (m_pView == nullptr) return MapOutcome::Refused;
  m_nViewSize = length;
  // The handle goes here; the view keeps the object alive.
  return MapOutcome::Mapped;
}

void CFrameSectionReader::Unmap() {
  CSharedSection::Unmap(m_pView, m_nViewSize);
  m_pView = nullptr;
  m_nViewSize = 0;
}

CFrameSectionReader::Result CFrameSectionReader::Read(SectionFrame& frame) {
  if (!m_pMutex && !OpenMutex()) {
    DropCopy(frame);
    return Result::NoFrame;
  }
  if (!Obtained(m_pMutex->Wait(kReaderWaitMs))) return Result::Unchanged;
  const Result result = ReadLocked(frame);
  m_pMutex->Release();
  return result;
}

CFrameSectionReader::Result CFrameSectionReader::ReadLocked(SectionFrame& frame) {
  if (m_pView == nullptr) {
    const MapOutcome outcome = MapSection();
    if (outcome == MapOutcome::Absent) {
      DropCopy(frame);
      return Result::NoFrame;
    }
    if (outcome == MapOutcome::Refused) return Result::Refused;
  }
  FilterDataHeader header;
  std::memcpy(&header, m_pView, kHeaderSize);
  if (header.framePresent == 0) {
    DropCopy(frame);
  } else if (!HeaderHoldsUp(header, m_nViewSize)) {
    // Let go of it: the next frame maps whatever carries the name by then.
    Unmap();
    return Result::Refused;
  } else {
    const BYTE* pixels = m_pView + kHeaderSize;
    frame.pixels.assign(pixels, pixels + header.dataSize);
    frame.width = header.width;
    frame.height = header.height;
    frame.interpolation = header.interpolation;
    frame.fps = header.fps;
    if (header.fps > 0) m_nFps.store(header.fps, std::memory_order_relaxed);
  }
  if (header.remapFlag != 0) Unmap();
  return header.framePresent != 0 ? Result::NewFrame : Result::NoFrame;
}

bool CFrameSectionReader::ReadFormat(SIZE& size, int& fps) {
  if (!m_pMutex && !OpenMutex()) return false;
  if (!Obtained(m_pMutex->Wait(kReaderWaitMs))) return false;
  bool found = false;
  if (m_pView != nullptr || MapSection() == MapOutcome::Mapped) {
    FilterDataHeader header;
    std::memcpy(&header, m_pView, kHeaderSize);
    const bool holdsUp = HeaderHoldsUp(header, m_nViewSize);
    if (!holdsUp) Unmap();  // as Read does: the next look maps whatever carries the name then
    found = header.framePresent != 0 && holdsUp;
    if (found) {
      size = SIZE{header.width, header.height};
      fps = header.fps;
      if (header.fps > 0) m_nFps.store(header.fps, std::memory_order_relaxed);
    }
  }
  m_pMutex->Release();
  return found;
}

void CFrameSectionReader::Remap() { Unmap(); }
