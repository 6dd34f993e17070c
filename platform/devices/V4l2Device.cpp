#include "platform/devices/V4l2Device.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>

void* IV4l2Device::Map(std::size_t /*length*/, off_t /*offset*/) {
  errno = ENODEV;
  return MAP_FAILED;
}

int IV4l2Device::Unmap(void* /*address*/, std::size_t /*length*/) {
  errno = EINVAL;
  return -1;
}

int IV4l2Device::WaitReadable(int /*timeoutMs*/) {
  errno = ENODEV;
  return -1;
}

CV4l2DeviceFile::~CV4l2DeviceFile() { Close(); }

void CV4l2DeviceFile::Close() {
  if (m_fd >= 0) v4l2_close(m_fd);
  m_fd = -1;
}

bool CV4l2DeviceFile::Open(const std::string& path) {
  Close();
  m_fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return m_fd >= 0;
}

int CV4l2DeviceFile::Ioctl(unsigned long request, void* arg) {
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  int result = 0;
  do {
    result = v4l2_ioctl(m_fd, request, arg);
  } while (result < 0 && errno == EINTR);  // a signal is no answer from the driver
  return result;
}

void* CV4l2DeviceFile::Map(std::size_t length, off_t offset) {
  if (m_fd < 0) {
    errno = EBADF;
    return MAP_FAILED;
  }
  return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
}

int CV4l2DeviceFile::Unmap(void* address, std::size_t length) { return v4l2_munmap(address, length); }

int CV4l2DeviceFile::WaitReadable(int timeoutMs) {
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd entry{m_fd, POLLIN, 0};
  int result = 0;
  do {
    result = poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (entry.revents & POLLIN) == 0) {
    errno = (entry.revents & POLLNVAL) != 0 ? EBADF : ENODEV;  // unplugged, or streaming stopped under us
    return -1;
  }
  return result > 0 ? 1 : result;
}
