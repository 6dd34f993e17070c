// The frame-section reader: any bytes as the shared section "OrnFilterData" (header and pixels), which
// another process writes and the camera source filter must not trust.
#include <cstring>
#include <memory>

#include "filters/common/FrameSectionReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"

namespace {
std::unique_ptr<CNamedMutex> g_mutex;  // the writer's mutex, free for the reader to take
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUsePrivateFolders();
  g_mutex = CNamedMutex::Create(kFrameMutexName);
  return g_mutex ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The object is exactly as large as the input, so a reader that trusts the header's sizes reads past it.
  auto section = CSharedSection::CreateNew(kFrameSectionName, size);
  if (!section) return 0;
  if (size > 0) {
    BYTE* view = section->Map(0, size, true);
    if (view == nullptr) return 0;
    std::memcpy(view, data, size);
    CSharedSection::Unmap(view, size);
  }
  CFrameSectionReader reader;
  SIZE frameSize{};
  int fps = 0;
  reader.ReadFormat(frameSize, fps);
  SectionFrame frame;
  reader.Read(frame);
  reader.Remap();
  reader.Read(frame);
  return 0;
}
