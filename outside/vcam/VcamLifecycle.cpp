#include "outside/vcam/VcamLifecycle.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "outside/vcam/VcamLock.h"
#include "outside/vcam/VcamMapping.h"
#include "outside/vcam/VcamShmName.h"
#include "platform/ipc/ShmObject.h"

namespace {
HRESULT LastErrorResult() { return errno == EACCES ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : E_FAIL; }

// Unique within the machine: the pid, and a counter for several creations in one process.
std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  return VcamShmName("OrnvisVCam.new." + std::to_string(getpid()) + "." + std::to_string(counter++));
}

bool InitialiseLayout(BYTE* base) {
  auto* header = reinterpret_cast<VcamHeader*>(base);
  header->magic = kVcamMagic;
  header->version = kVcamVersion;
  header->totalSize = kVcamTotalSize;
  header->requestedMask.store(0);
  header->runRequest.store(0);
  header->removed.store(0);
  std::memcpy(header->name, kVcamDefaultName, sizeof(kVcamDefaultName));
  if (!InitSharedMutex(&header->nameLock)) return false;
  auto* slots = reinterpret_cast<VcamSlotHeader*>(base + kVcamSlotTableOffset);
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    if (!InitSharedMutex(&slots[row].lock)) return false;
    slots[row].frameCount.store(0);
    slots[row].width = StandardFrameSizes[row].width;
    slots[row].height = StandardFrameSizes[row].height;
    slots[row].dataOffset = VcamDataOffset(row);
  }
  return true;
}

// Makes a fully initialised object under a temporary name, so no process ever maps a half-made device.
HRESULT BuildTemporaryObject(const std::string& tempName) {
  const int fd = OpenShmObjectAt(tempName, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return LastErrorResult();
  HRESULT hr = E_FAIL;
  // Only the first page (header and slot table) is allocated now; the pixels get their memory when a
  // frame of their size first arrives (CVcamMapping::ReserveSlot).
  if (ftruncate(fd, static_cast<off_t>(kVcamTotalSize)) == 0 && posix_fallocate(fd, 0, kVcamPage) == 0) {
    void* base = mmap(nullptr, kVcamPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) {
      hr = InitialiseLayout(static_cast<BYTE*>(base)) ? S_OK : E_FAIL;
      munmap(base, kVcamPage);
    } else {
      hr = E_OUTOFMEMORY;
    }
  } else {
    hr = LastErrorResult();
  }
  close(fd);
  return hr;
}
// "Exists already" only when what carries the name is a device of ours: an object that is not one, or that
// belongs to someone else, is a failure the caller must hear about.
HRESULT ExistingDeviceResult(const std::string& name) {
  HRESULT hr = S_OK;
  return CVcamMapping::Open(name, &hr) ? S_FALSE : hr;
}
}  // namespace

HRESULT CreateVirtualCameraDevice() {
  const std::string name = VcamShmName();
  const std::string tempName = TemporaryName();
  if (name.empty() || tempName.empty()) return E_INVALIDARG;
  HRESULT hr = BuildTemporaryObject(tempName);
  if (SUCCEEDED(hr)) {
    // link() publishes it under the final name in one step and, unlike rename(), never replaces a
    // device that another process created meanwhile.
    if (link(tempName.c_str(), name.c_str()) == 0) {
      hr = S_OK;
    } else {
      hr = errno == EEXIST ? ExistingDeviceResult(name) : LastErrorResult();
    }
  }
  unlink(tempName.c_str());
  return hr;
}

HRESULT DestroyVirtualCameraDevice() {
  const std::string name = VcamShmName();
  if (name.empty()) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (auto mapping = CVcamMapping::Open(name, &hr)) mapping->Header()->removed.store(1);
  if (unlink(name.c_str()) == 0) return S_OK;
  return errno == ENOENT ? S_FALSE : LastErrorResult();
}
