/*
 * Takes an exclusive flock on a file and keeps the descriptor in m_fd, since closing it gives up
 * the lock.
 */
#include "ornvis/ui/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/KnownFolders.h"

namespace {

int OpenLockFile(const std::string& path) {
  // Without O_CLOEXEC a program started from this one would inherit the descriptor and could keep
  // the lock held after this process ends.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) fchmod(fd, 0666);  // past the umask, so other users can lock it too; ignored for theirs
  return fd;
}

std::string MachineLockPath() {
  std::string folder = GetMachineFolder(true);
  return folder.empty() ? std::string() : folder + "/Ornvis.instance.lock";
}

constexpr const char* kSharedLockPath = "/tmp/Ornvis.instance.lock";

}  // namespace

CInstanceLock::~CInstanceLock() {
  if (m_fd >= 0) close(m_fd);
}

InstanceLockState CInstanceLock::TryAcquire() {
  // A second open would be a separate holder to flock and would conflict with this object's own
  // lock.
  if (m_fd >= 0) return InstanceLockState::Acquired;
  std::string machine = MachineLockPath();
  int fd = machine.empty() ? -1 : OpenLockFile(machine);
  if (fd < 0) fd = OpenLockFile(kSharedLockPath);
  if (fd < 0) return InstanceLockState::Unusable;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    m_fd = fd;
    return InstanceLockState::Acquired;
  }
  // Read before close, which may change errno.
  bool held = errno == EWOULDBLOCK;
  close(fd);
  return held ? InstanceLockState::HeldElsewhere : InstanceLockState::Unusable;
}

