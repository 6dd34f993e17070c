#pragma once
// IV4l2Device: the calls the webcam code makes on a V4L2 device node, behind an interface so that tests
// drive the code with a fake device (no camera is present on build machines). CV4l2DeviceFile is the real
// one over a file descriptor, through libv4l2, which also offers formats the camera lacks (RGB24 from YUYV
// or MJPG) by converting them. Calls may come from several threads (the streaming thread, the UI thread
// setting controls); reopening waits for the calls under way.
#include <sys/types.h>

#include <cstddef>
#include <shared_mutex>
#include <string>

class IV4l2Device {
 public:
  virtual ~IV4l2Device() = default;
  // As ioctl(2): 0 on success, -1 with the error number in errno.
  virtual int Ioctl(unsigned long request, void* arg) = 0;
  // As mmap(2) of a streaming buffer (readable, shared): MAP_FAILED with errno set on failure.
  virtual void* Map(std::size_t length, off_t offset);
  virtual int Unmap(void* address, std::size_t length);
  // As read(2) of one frame, for cameras without streaming buffers: -1 with errno set on failure.
  virtual ssize_t Read(void* buffer, std::size_t length);
  // As write(2) of one frame to an output node (a loopback device): -1 with errno set on failure.
  virtual ssize_t Write(const void* buffer, std::size_t length);
  // Ends what read() started: a driver keeps a camera that was read claimed until the node is closed, so
  // the node is closed and opened again. 0, or -1 with errno set.
  virtual int ReopenAfterRead();
  // Waits up to timeoutMs for a filled buffer (or a frame to read): 1 when one is ready, 0 on time-out, -1 with errno set.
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
  ssize_t Read(void* buffer, std::size_t length) override;
  ssize_t Write(const void* buffer, std::size_t length) override;
  int ReopenAfterRead() override;
  int WaitReadable(int timeoutMs) override;

 private:
  bool OpenLocked(const std::string& path);
  void CloseLocked();

  std::shared_mutex m_fdLock;  // shared by the calls, exclusive while the node is opened or closed
  int m_fd = -1;
  std::string m_path;
};
