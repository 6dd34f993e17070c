#include "platform/devices/V4l2Device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

CV4l2DeviceFile::~CV4l2DeviceFile() {
  if (m_fd >= 0) close(m_fd);
}

bool CV4l2DeviceFile::Open(const std::string& path) {
  if (m_fd >= 0) close(m_fd);
  m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return m_fd >= 0;
}

int CV4l2DeviceFile::Ioctl(unsigned long request, void* arg) {
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  int result = 0;
  do {
    result = ioctl(m_fd, request, arg);
  } while (result < 0 && errno == EINTR);  // a signal is no answer from the driver
  return result;
}
