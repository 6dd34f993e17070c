#pragma once
// IV4l2Device: the calls the webcam code makes on a V4L2 device node, behind an interface so that tests
// drive the code with a fake device (no camera is present on build machines). CV4l2DeviceFile is the real
// one over a file descriptor, through libv4l2, which also offers formats the camera lacks (RGB24 from YUYV
// or MJPG) by converting them.
#include <sys/types.h>

#include <cstddef>
#include <string>

class IV4l2Device {
 public:
  virtual ~IV4l2Device() = default;
  // As ioctl(2): 0 on success, -1 with the error number in errno.
  virtual int Ioctl(unsigned long request, void* arg) = 0;
  // As mmap(2) of a streaming buffer (readable, shared): MAP_FAILED with errno set on failure.
  virtual void* Map(std::size_t length, off_t offset);
  virtual int Unmap(void* address, std::size_t length);
  // Waits up to timeoutMs for a filled buffer: 1 when one is ready, 0 on time-out, -1 with errno set.
  virtual int WaitReadable(int timeoutMs);
};

class CV4l2DeviceFile : public IV4l2Device {
 public:
  CV4l2DeviceFile() = default;
  ~CV4l2DeviceFile() override;
  CV4l2DeviceFile(const CV4l2DeviceFile&) = delete;
  CV4l2DeviceFile& operator=(const CV4l2DeviceFile&) = delete;

  // Opens the node for reading and writing, without blocking; false with errno set when it cannot be opened.
  bool Open(const std::string& path);
  int Ioctl(unsigned long request, void* arg) override;
  void* Map(std::size_t length, off_t offset) override;
  int Unmap(void* address, std::size_t length) override;
  int WaitReadable(int timeoutMs) override;

 private:
  void Close();

  int m_fd = -1;
};
