#include "ornvis/engine/FrameSection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"

namespace {

constexpr DWORD kWriterWaitMs = 10;  // the capture graph would rather drop a frame for the readers than stall
constexpr DWORD kReaderWaitMs = 40;
constexpr int kRemapFrames = 30;
constexpr int kDefaultFps = 25;
constexpr std::size_t kHeaderSize = sizeof(FilterDataHeader);

bool Obtained(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

FilterDataHeader* HeaderOf(BYTE* view) { return reinterpret_cast<FilterDataHeader*>(view); }

// The old view is told to let go before it disappears, so a reader still holding it maps the new section.
void CloseSectionLocked(FrameSectionWriter& writer) {
  if (writer.m_pFrameSection != nullptr) {
    HeaderOf(writer.m_pFrameSection)->remapFlag = 1;
    CSharedSection::Unmap(writer.m_pFrameSection, writer.m_nViewSize);
    writer.m_pFrameSection = nullptr;
    writer.m_nViewSize = 0;
  }
  writer.m_hFrameSection.reset();
  writer.m_nRemapCountdown = kRemapFrames;
}

// Before the name goes to a new object, whatever carries it now is marked for its readers. A writer that
// died without closing (or a foreign object) leaves remapFlag 0 in it, and a reader holding that view would
// otherwise show its last frame for ever: unlinking takes the name away but never tells the view.
void MarkStaleSection() {
  auto stale = CSharedSection::OpenExisting(kFrameSectionName, true);
  if (!stale || stale->RealSize() < kHeaderSize) return;
  if (BYTE* view = stale->Map(0, kHeaderSize, true)) {
    HeaderOf(view)->remapFlag = 1;
    CSharedSection::Unmap(view, kHeaderSize);
  }
}

// A new section for frames of size bytes. Creating always unlinks what carried the name before (a stale
// section from a crash, or the old size a reader still maps), so the size we get is the size we asked for.
bool CreateSection(FrameSectionWriter& writer, DWORD size, SIZE frameSize, int fps, int interpolation) {
  const std::size_t mapSize = kHeaderSize + size;
  MarkStaleSection();
  auto section = CSharedSection::CreateNew(kFrameSectionName, mapSize);
  if (!section) return false;
  BYTE* view = section->Map(0, mapSize, true);
  if (view == nullptr) return false;
  writer.m_hFrameSection = std::move(section);
  writer.m_pFrameSection = view;
  writer.m_nViewSize = mapSize;

  FilterDataHeader* header = HeaderOf(view);
  header->mapSize = static_cast<DWORD>(mapSize);
  header->interpolation = interpolation;
  header->remapFlag = 1;
  header->width = frameSize.cx;
  header->height = frameSize.cy;
  header->dataSize = size;
  header->fps = fps;
  // Readers only compare it with 0; a view address does not fit in 32 bits here.
  header->framePresent = 1;
  return true;
}

bool CanUpdateInPlace(const FrameSectionWriter& writer, DWORD size) {
  return writer.m_hFrameSection && writer.m_pFrameSection != nullptr &&
         HeaderOf(writer.m_pFrameSection)->dataSize == size && writer.m_nViewSize == kHeaderSize + size;
}

void UpdateHeader(FrameSectionWriter& writer, SIZE frameSize, int fps, int interpolation) {
  if (writer.m_nRemapCountdown > 0) --writer.m_nRemapCountdown;
  FilterDataHeader* header = HeaderOf(writer.m_pFrameSection);
  header->width = frameSize.cx;
  header->height = frameSize.cy;
  header->interpolation = interpolation;
  header->remapFlag = writer.m_nRemapCountdown > 0 ? 1 : 0;
  header->fps = fps;
}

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

FrameSectionWriter::FrameSectionWriter() = default;

FrameSectionWriter::~FrameSectionWriter() { CloseFrameSection(*this); }

bool OpenFrameMutex(FrameSectionWriter& writer) {
  writer.m_hFrameMutex = CNamedMutex::Create(kFrameMutexName);
  return writer.m_hFrameMutex != nullptr;
}

void PublishFrame(const BYTE* data, DWORD size, SIZE frameSize, int fps, int interpolation,
                  FrameSectionWriter& writer) {
  if (data == nullptr || size == 0 || frameSize.cx <= 0 || frameSize.cy <= 0) return;
  // mapSize is 32 bits wide in the header.
  if (size > UINT32_MAX - kHeaderSize) return;
  if (!writer.m_hFrameMutex || !Obtained(writer.m_hFrameMutex->Wait(kWriterWaitMs))) return;

  const int publishedFps = fps != 0 ? fps : kDefaultFps;
  bool ready = true;
  if (CanUpdateInPlace(writer, size)) {
    UpdateHeader(writer, frameSize, publishedFps, interpolation);
  } else {
    CloseSectionLocked(writer);
    // On failure the frame is lost for the readers; the next frame tries again.
    ready = CreateSection(writer, size, frameSize, publishedFps, interpolation);
    if (!ready) CloseSectionLocked(writer);
  }
  if (ready) std::memcpy(writer.m_pFrameSection + kHeaderSize, data, size);
  writer.m_hFrameMutex->Release();
}

void CloseFrameSection(FrameSectionWriter& writer) {
  // The remap mark is read by readers under the mutex; a reader holding it long must not keep the window
  // from closing, so the section is closed even when the wait times out.
  const bool locked = writer.m_hFrameMutex && Obtained(writer.m_hFrameMutex->Wait(kWriterWaitMs));
  CloseSectionLocked(writer);
  if (locked) writer.m_hFrameMutex->Release();
}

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
