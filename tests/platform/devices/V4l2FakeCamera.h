#pragma once
// CFakeV4l2Camera: a V4L2 camera for tests, answering the calls a driver answers: capabilities, format,
// size and interval enumeration, format and rate setting, memory-mapped streaming (frames paced by the
// set interval), read() for a camera made without streaming buffers, and controls. Tests can make it busy (held by another program), silent (streams but never
// fills a buffer), unplug it while it streams, or make one call fail. Every call is thread-safe: the
// streaming thread and the test's thread use it at once.
//
// Frame content: line r, byte c of frame n holds FakeFramePattern(n, r, c); the padding the camera adds at
// the end of each line holds 0xEE. An MJPG frame n is 1000 + n bytes of FakeFramePattern(n, 0, c).
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/V4l2Device.h"

inline std::uint8_t FakeFramePattern(std::uint64_t frame, std::size_t line, std::size_t column) {
  return static_cast<std::uint8_t>((frame + line * 3 + column) & 0xFF);
}

struct FakeSize {
  std::uint32_t width, height;
  std::vector<v4l2_fract> intervals;
};

struct FakeFormat {
  std::uint32_t pixelFormat;
  std::vector<FakeSize> sizes;
};

struct FakeControl {
  std::int32_t minimum, maximum, step, defaultValue, value;
  bool disabled = false;
};

class CFakeV4l2Camera : public IV4l2Device {
 public:
  explicit CFakeV4l2Camera(std::string card = "Fake Camera", std::vector<FakeFormat> formats = {});

  int Ioctl(unsigned long request, void* arg) override;
  void* Map(std::size_t length, off_t offset) override;
  int Unmap(void* address, std::size_t length) override;
  ssize_t Read(void* buffer, std::size_t length) override;
  int ReopenAfterRead() override;
  int WaitReadable(int timeoutMs) override;

  // Set up before use.
  std::uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::uint32_t linePadding = 0;  // bytes the camera adds after each line of YUYV and BGR24 frames
  std::map<std::uint32_t, FakeControl> controls;

  // Changed at any time.
  void SetBusy(bool busy);
  void SetSilent(bool silent);
  void Unplug();
  // The next call of that request fails with that errno (once).
  void FailNext(unsigned long request, int error);

  // What the code under test left the camera in.
  struct Status {
    bool streaming = false;  // by buffers or read()
    std::size_t buffers = 0;  // held by the driver for a program: the camera is claimed
    std::size_t mapped = 0;
    v4l2_pix_format format{};
    v4l2_fract interval{};
    std::uint64_t framesTaken = 0;
  };
  Status GetStatus();
  std::int32_t ControlValue(std::uint32_t id);

 private:
  int Fail(int error);
  int EnumFormat(v4l2_fmtdesc* desc);
  int EnumSize(v4l2_frmsizeenum* size);
  int EnumInterval(v4l2_frmivalenum* ival);
  int SetFormat(v4l2_format* fmt);
  int RequestBuffers(v4l2_requestbuffers* request);
  int Dequeue(v4l2_buffer* buffer);
  int Control(unsigned long request, void* arg);
  const FakeFormat* FormatOf(std::uint32_t pixelFormat) const;
  void Fill(std::vector<std::uint8_t>& buffer, std::uint32_t* pBytesUsed);
  std::chrono::steady_clock::duration Interval() const;
  bool ReadMode() const { return (deviceCaps & V4L2_CAP_STREAMING) == 0 && (deviceCaps & V4L2_CAP_READWRITE) != 0; }
  void TakeFrame(std::chrono::steady_clock::time_point now);

  std::string m_card;
  std::vector<FakeFormat> m_formats;

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_busy = false;
  bool m_silent = false;
  bool m_unplugged = false;
  unsigned long m_failRequest = 0;
  int m_failError = 0;
  bool m_streaming = false;
  bool m_reading = false;  // read() started the camera; only closing the device would stop it
  v4l2_pix_format m_format{};
  v4l2_fract m_interval{1, 30};
  std::vector<std::vector<std::uint8_t>> m_buffers;
  std::deque<std::uint32_t> m_queued;
  std::size_t m_mapped = 0;
  std::uint64_t m_frame = 0;
  std::chrono::steady_clock::time_point m_nextFrame;
};
