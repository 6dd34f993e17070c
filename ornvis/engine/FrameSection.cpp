#include "ornvis/engine/FrameSection.h"

#include <cstdint>
#include <cstring>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"

namespace {

constexpr DWORD kWriterWaitMs = 10;  // the capture graph would rather drop a frame for the readers than stall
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
