#include "platform/ipc/SharedSection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ipc/ShmName.h"

CSharedSection::~CSharedSection() { ::close(m_fd); }

std::unique_ptr<CSharedSection> CSharedSection::CreateNew(std::string_view name, std::size_t size) {
  const std::string shmName = ShmObjectName(name);
  if (shmName.empty() || size == 0) return nullptr;
  // Never ftruncate an object someone may have mapped: shrinking it turns their reads into SIGBUS.
  // Unlinking leaves their object alive and gives the name to a new one.
  ::shm_unlink(shmName.c_str());
  const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Leave no zero-length object behind for readers to trip over.
    ::shm_unlink(shmName.c_str());
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CSharedSection>(new CSharedSection(fd));
}

std::unique_ptr<CSharedSection> CSharedSection::OpenExisting(std::string_view name, bool writable) {
  const std::string shmName = ShmObjectName(name);
  if (shmName.empty()) return nullptr;
  const int fd = ::shm_open(shmName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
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
