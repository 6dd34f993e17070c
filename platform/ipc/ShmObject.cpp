#include "platform/ipc/ShmObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/ipc/ShmName.h"

namespace {
constexpr mode_t kObjectMode = 0600;

// The camera feed looks the device up on every frame until it finds one: say why once, not 30 times a second.
bool FirstRefusalOf(const std::string& path) {
  static std::mutex lock;  // guards reported
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(lock);
  return reported.insert(path).second;
}
}  // namespace

bool IsShmObjectOfOurs(int fd, const char* pathForLog) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == kObjectMode) return true;
  if (FirstRefusalOf(pathForLog)) {
    std::fprintf(stderr,
                 "ornvis: refusing the shared object %s: it belongs to uid %u with mode %04o, not to uid %u "
                 "with mode %04o\n",
                 pathForLog, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
                 static_cast<unsigned>(::geteuid()), static_cast<unsigned>(kObjectMode));
  }
  return false;
}

int OpenShmObject(std::string_view name, int flags) { return OpenShmObjectAt(ShmObjectPath(name), flags); }

int OpenShmObjectAt(const std::string& path, int flags) {
  if (path.empty()) {
    errno = EINVAL;
    return -1;
  }
  // O_NOFOLLOW: a link planted under our name must not lead the open anywhere else.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kObjectMode);
  if (fd < 0) return -1;
  // A new object still gets exactly our mode under a umask that would take the owner's bits away.
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) ::fchmod(fd, kObjectMode);
  if (!IsShmObjectOfOurs(fd, path.c_str())) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int UnlinkShmObject(std::string_view name) {
  const std::string path = ShmObjectPath(name);
  if (path.empty()) {
    errno = EINVAL;
    return -1;
  }
  return ::unlink(path.c_str());
}
