#include "platform/ipc/NamedMutex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/ipc/RobustMutex.h"
#include "platform/ipc/ShmName.h"
#include "platform/ipc/ShmObject.h"

namespace {

constexpr int kCreateAttempts = 4;

pthread_mutex_t* MapMutex(int fd) {
  struct stat st {};
  // Anything smaller was not made by us (or not finished): mapping it would fault on first use.
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(pthread_mutex_t))) return nullptr;
  void* p = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<pthread_mutex_t*>(p);
}

// A shm object holding an initialised mutex, under a name nobody else looks for. Returns its descriptor
// (or -1); tempName receives the name, which the caller must unlink.
int CreateInitialisedObject(std::string_view name, std::string& tempName) {
  static std::atomic<unsigned> counter{0};
  tempName = std::string(name) + ".init." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = OpenShmObject(tempName, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, sizeof(pthread_mutex_t)) == 0;
  if (ok) {
    pthread_mutex_t* mutex = MapMutex(fd);
    ok = mutex != nullptr && InitRobustMutex(mutex, true);
    if (mutex != nullptr) ::munmap(mutex, sizeof(pthread_mutex_t));
  }
  if (!ok) {
    UnlinkShmObject(tempName);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CNamedMutex::~CNamedMutex() {
  ::munmap(m_pMutex, sizeof(pthread_mutex_t));
  ::close(m_fd);
}

std::unique_ptr<CNamedMutex> CNamedMutex::Open(std::string_view name) {
  const int fd = OpenShmObject(name, O_RDWR);
  if (fd < 0) return nullptr;
  pthread_mutex_t* mutex = MapMutex(fd);
  if (mutex == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CNamedMutex>(new CNamedMutex(fd, mutex));
}

std::unique_ptr<CNamedMutex> CNamedMutex::Create(std::string_view name) {
  if (ShmObjectName(name).empty()) return nullptr;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (auto existing = Open(name)) return existing;
    // Our folder is private, so an object there that is not ours was put there by root or by a mistake.
    // Open refused to touch it; it must not keep the user's program from having its mutex either.
    if (errno == EACCES) UnlinkShmObject(name);
    // The mutex appears under its real name only once initialised, so no process can ever map a
    // half-made one. link() refuses to replace: when another process published first, use theirs.
    std::string tempName;
    const int fd = CreateInitialisedObject(name, tempName);
    if (fd < 0) return nullptr;
    const int linked = ::link(ShmObjectPath(tempName).c_str(), ShmObjectPath(name).c_str());
    const int linkError = errno;
    UnlinkShmObject(tempName);
    if (linked == 0) {
      if (pthread_mutex_t* mutex = MapMutex(fd)) return std::unique_ptr<CNamedMutex>(new CNamedMutex(fd, mutex));
      ::close(fd);
      return nullptr;
    }
    ::close(fd);
    if (linkError != EEXIST) return nullptr;
  }
  return nullptr;
}

DWORD CNamedMutex::Wait(DWORD ms) { return WaitRobustMutex(m_pMutex, ms); }

bool CNamedMutex::Release() { return ReleaseRobustMutex(m_pMutex); }
