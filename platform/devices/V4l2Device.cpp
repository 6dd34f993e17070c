/*
 * Carries the webcam code's device calls to libv4l2 under a reader/writer lock. Calls that use the
 * descriptor hold m_fdLock shared, so several may run at once, while opening and reopening hold it
 * exclusively and so never swap the descriptor under a running call. Without an open node these
 * calls fail with EBADF. The interface's defaults let a device implement only the calls it
 * supports.
 */
#include "platform/devices/V4l2Device.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <mutex>

namespace {

// A signal that interrupts a call is no answer from the driver: the call is made again.
template <typename Call>
auto RetryOnSignal(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace

void* IV4l2Device::Map(std::size_t /*length*/, off_t /*offset*/) {
  errno = ENODEV;
  return MAP_FAILED;
}

int IV4l2Device::Unmap(void* /*address*/, std::size_t /*length*/) {
  errno = EINVAL;
  return -1;
}

ssize_t IV4l2Device::Read(void* /*buffer*/, std::size_t /*length*/) {
  errno = ENODEV;
  return -1;
}

ssize_t IV4l2Device::Write(const void* /*buffer*/, std::size_t /*length*/) {
  errno = ENODEV;
  return -1;
}

// Succeeds, unlike the other defaults: a device without Read has no claim to give up.
int IV4l2Device::ReopenAfterRead() { return 0; }

int IV4l2Device::WaitReadable(int /*timeoutMs*/) {
  errno = ENODEV;
  return -1;
}

CV4l2DeviceFile::~CV4l2DeviceFile() { CloseLocked(); }

void CV4l2DeviceFile::CloseLocked() {
  if (m_fd >= 0) v4l2_close(m_fd);
  // With -1 a second close does nothing.
  m_fd = -1;
}

bool CV4l2DeviceFile::OpenLocked(const std::string& path) {
  CloseLocked();
  // Kept even if opening fails, so ReopenAfterRead can try the same node again.
  m_path = path;
  m_fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return m_fd >= 0;
}

bool CV4l2DeviceFile::Open(const std::string& path) {
  std::unique_lock lock(m_fdLock);
  return OpenLocked(path);
}

int CV4l2DeviceFile::ReopenAfterRead() {
  std::unique_lock lock(m_fdLock);
  if (m_path.empty()) {
    errno = EBADF;
    return -1;
  }
  return OpenLocked(std::string(m_path)) ? 0 : -1;
}

int CV4l2DeviceFile::Ioctl(unsigned long request, void* arg) {
  std::shared_lock lock(m_fdLock);
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  return RetryOnSignal([&] { return v4l2_ioctl(m_fd, request, arg); });
}

void* CV4l2DeviceFile::Map(std::size_t length, off_t offset) {
  std::shared_lock lock(m_fdLock);
  if (m_fd < 0) {
    errno = EBADF;
    return MAP_FAILED;
  }
  return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
}

// Works by address alone, without m_fd, so it takes no lock.
int CV4l2DeviceFile::Unmap(void* address, std::size_t length) { return v4l2_munmap(address, length); }

ssize_t CV4l2DeviceFile::Read(void* buffer, std::size_t length) {
  std::shared_lock lock(m_fdLock);
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  return RetryOnSignal([&] { return v4l2_read(m_fd, buffer, length); });
}

ssize_t CV4l2DeviceFile::Write(const void* buffer, std::size_t length) {
  std::shared_lock lock(m_fdLock);
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  return RetryOnSignal([&] { return v4l2_write(m_fd, buffer, length); });
}

int CV4l2DeviceFile::WaitReadable(int timeoutMs) {
  // Held during the whole wait, so a reopen may have to wait for the time-out.
  std::shared_lock lock(m_fdLock);
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd entry{m_fd, POLLIN, 0};
  const int result = RetryOnSignal([&] { return poll(&entry, 1, timeoutMs); });
  // A ready frame wins over an error flag: POLLIN with POLLERR returns 1, POLLHUP alone returns -1
  // with ENODEV.
  if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (entry.revents & POLLIN) == 0) {
    errno = (entry.revents & POLLNVAL) != 0 ? EBADF : ENODEV;  // unplugged, or streaming stopped under us
    return -1;
  }
  return result > 0 ? 1 : result;
}
