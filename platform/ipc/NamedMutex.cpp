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

namespace {

// Where shm_open keeps its objects; publishing needs link(), which works on paths only.
constexpr char kShmFolder[] = "/dev/shm";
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
int CreateInitialisedObject(const std::string& shmName, std::string& tempName) {
  static std::atomic<unsigned> counter{0};
  tempName = shmName + ".init." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::shm_open(tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, sizeof(pthread_mutex_t)) == 0;
  if (ok) {
    pthread_mutex_t* mutex = MapMutex(fd);
    ok = mutex != nullptr && InitRobustMutex(mutex, true);
    if (mutex != nullptr) ::munmap(mutex, sizeof(pthread_mutex_t));
  }
  if (!ok) {
    ::shm_unlink(tempName.c_str());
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
  const std::string shmName = ShmObjectName(name);
  if (shmName.empty()) return nullptr;
  const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  pthread_mutex_t* mutex = MapMutex(fd);
  if (mutex == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CNamedMutex>(new CNamedMutex(fd, mutex));
}

std::unique_ptr<CNamedMutex> CNamedMutex::Create(std::string_view name) {
  const std::string shmName = ShmObjectName(name);
  if (shmName.empty()) return nullptr;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (auto existing = Open(name)) return existing;
    // The mutex appears under its real name only once initialised, so no process can ever map a
    // half-made one. link() refuses to replace: when another process published first, use theirs.
    std::string tempName;
    const int fd = CreateInitialisedObject(shmName, tempName);
    if (fd < 0) return nullptr;
    const int linked = ::link((kShmFolder + tempName).c_str(), (kShmFolder + shmName).c_str());
    const int linkError = errno;
    ::shm_unlink(tempName.c_str());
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

bool CNamedMutex::Release() { return pthread_mutex_unlock(m_pMutex) == 0; }
