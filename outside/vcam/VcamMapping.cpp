#include "outside/vcam/VcamMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ipc/ShmObject.h"

namespace {
// Offsets are taken from the compiled layout, never from the object, so only these fields need trusting.
bool IsValidDevice(const VcamHeader* header) {
  return header->magic == kVcamMagic && header->version == kVcamVersion && header->totalSize == kVcamTotalSize;
}
}  // namespace

std::unique_ptr<CVcamMapping> CVcamMapping::Open(const std::string& shmName, HRESULT* phr) {
  if (shmName.empty()) {
    *phr = E_INVALIDARG;
    return nullptr;
  }
  // Refuses (EACCES) an object of another user or of another mode without reading a byte of it.
  const int fd = OpenShmObjectAt(shmName, O_RDWR);
  if (fd < 0) {
    *phr = errno == ENOENT ? VCAM_E_ABSENT : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A short object would fault on access (SIGBUS) instead of failing here: check the real size first.
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::size_t>(st.st_size) < kVcamTotalSize) {
    close(fd);
    *phr = VCAM_E_BADLAYOUT;
    return nullptr;
  }
  void* base = mmap(nullptr, kVcamTotalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  std::unique_ptr<CVcamMapping> mapping(new CVcamMapping(fd, base, kVcamTotalSize));
  if (!IsValidDevice(mapping->Header())) {
    *phr = VCAM_E_BADLAYOUT;
    return nullptr;
  }
  *phr = S_OK;
  return mapping;
}

CVcamMapping::~CVcamMapping() {
  munmap(m_pBase, m_size);
  close(m_fd);
}

VcamSlotHeader* CVcamMapping::Slot(int row) const {
  return reinterpret_cast<VcamSlotHeader*>(static_cast<BYTE*>(m_pBase) + kVcamSlotTableOffset) + row;
}

BYTE* CVcamMapping::SlotPixels(int row) const { return static_cast<BYTE*>(m_pBase) + VcamDataOffset(row); }

bool CVcamMapping::ReserveSlot(int row) {
  if (m_reserved[row].load()) return true;
  const bool ok = posix_fallocate(m_fd, static_cast<off_t>(VcamDataOffset(row)),
                                  static_cast<off_t>(VcamFrameBytes(row))) == 0;
  if (ok) m_reserved[row].store(true);
  return ok;
}
