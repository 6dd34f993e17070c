#include "platform/ipc/SharedSection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/ShmObject.h"

CSharedSection::~CSharedSection() { ::close(m_fd); }

std::unique_ptr<CSharedSection> CSharedSection::CreateNew(std::string_view name, std::size_t size) {
  if (size == 0) return nullptr;
  // Never ftruncate an object someone may have mapped: shrinking it turns their reads into SIGBUS.
  // Unlinking leaves their object alive and gives the name to a new one.
  UnlinkShmObject(name);
  const int fd = OpenShmObject(name, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Leave no zero-length object behind for readers to trip over.
    UnlinkShmObject(name);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CSharedSection>(new CSharedSection(fd));
}

std::unique_ptr<CSharedSection> CSharedSection::OpenExisting(std::string_view name, bool writable) {
  const int fd = OpenShmObject(name, writable ? O_RDWR : O_RDONLY);
  if (fd < 0) return nullptr;
  return std::unique_ptr<CSharedSection>(new CSharedSection(fd));
}

BYTE* CSharedSection::Map(std::size_t offset, std::size_t length, bool writable) const {
  if (length == 0) return nullptr;
  const int prot = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
  void* view = ::mmap(nullptr, length, prot, MAP_SHARED, m_fd, static_cast<off_t>(offset));
  return view == MAP_FAILED ? nullptr : static_cast<BYTE*>(view);
}

void CSharedSection::Unmap(BYTE* view, std::size_t length) {
  if (view != nullptr && length != 0) ::munmap(view, length);
}

std::size_t CSharedSection::RealSize() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}
