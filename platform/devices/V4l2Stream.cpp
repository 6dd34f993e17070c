#include "platform/devices/V4l2Stream.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dshow/core/DShowErrors.h"

namespace {
// Enough for the driver to fill one while we copy another and a third waits.
constexpr unsigned kBufferCount = 4;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// An age beyond this is a clock we misread, not a frame that old.
constexpr REFERENCE_TIME kLongestAge = kUnitsPerSecond;

v4l2_buffer MmapBuffer(unsigned index) {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return buffer;
}

REFERENCE_TIME AgeOf(const v4l2_buffer& buffer) {
  if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const REFERENCE_TIME taken = static_cast<REFERENCE_TIME>(buffer.timestamp.tv_sec) * kUnitsPerSecond +
                               static_cast<REFERENCE_TIME>(buffer.timestamp.tv_usec) * 10;
  const REFERENCE_TIME age = static_cast<REFERENCE_TIME>(now.tv_sec) * kUnitsPerSecond + now.tv_nsec / 100 - taken;
  return age < 0 || age > kLongestAge ? 0 : age;
}
}  // namespace

HRESULT HResultFromV4l2Error(int error) { return error == ENOMEM ? E_OUTOFMEMORY : kV4l2DeviceNotFunctioning; }

HRESULT CV4l2Stream::Start(const V4l2FormatEntry& format) {
  Stop();
  v4l2_capability cap{};
  if (m_device.Ioctl(VIDIOC_QUERYCAP, &cap) != 0) return HResultFromV4l2Error(errno);
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  HRESULT hr = SetFormat(format);
  if (SUCCEEDED(hr)) {
    SetFrameInterval(format);
    if ((caps & V4L2_CAP_STREAMING) != 0) hr = StartStreaming();
    else if ((caps & V4L2_CAP_READWRITE) != 0 && m_imageBytes > 0) m_readBuffer.resize(m_imageBytes);
    else hr = kV4l2DeviceNotFunctioning;  // no way to take frames from it
  }
  if (FAILED(hr)) Stop();
  return hr;
}

HRESULT CV4l2Stream::StartStreaming() {
  HRESULT hr = MapBuffers();
  if (SUCCEEDED(hr)) hr = QueueAll();
  if (FAILED(hr)) return hr;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (m_device.Ioctl(VIDIOC_STREAMON, &type) != 0) return HResultFromV4l2Error(errno);
  m_bStreaming = true;
  return S_OK;
}

HRESULT CV4l2Stream::SetFormat(const V4l2FormatEntry& format) {
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<std::uint32_t>(format.width);
  fmt.fmt.pix.height = static_cast<std::uint32_t>(format.height);
  fmt.fmt.pix.pixelformat = format.pixelFormat;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  // Another program streaming from the camera makes this fail with EBUSY.
  if (m_device.Ioctl(VIDIOC_S_FMT, &fmt) != 0) return HResultFromV4l2Error(errno);
  if (fmt.fmt.pix.pixelformat != format.pixelFormat || fmt.fmt.pix.width != static_cast<std::uint32_t>(format.width) ||
      fmt.fmt.pix.height != static_cast<std::uint32_t>(format.height))
    return VFW_E_TYPE_NOT_ACCEPTED;  // the frames would not match the type the pin agreed
  m_bytesPerLine = static_cast<int>(fmt.fmt.pix.bytesperline);
  m_imageBytes = fmt.fmt.pix.sizeimage;
  return S_OK;
}

void CV4l2Stream::SetFrameInterval(const V4l2FormatEntry& format) {
  if (format.frameInterval <= 0) return;  // the camera lists no interval for this size: keep its own
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = V4l2IntervalFraction(m_device, format);
  // A camera without a settable rate streams at its own; that is no reason to refuse it.
  m_device.Ioctl(VIDIOC_S_PARM, &parm);
}

HRESULT CV4l2Stream::MapBuffers() {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (m_device.Ioctl(VIDIOC_REQBUFS, &request) != 0) return HResultFromV4l2Error(errno);
  m_bRequested = true;
  if (request.count == 0) return kV4l2DeviceNotFunctioning;
  for (unsigned i = 0; i < request.count; ++i) {
    v4l2_buffer buffer = MmapBuffer(i);
    if (m_device.Ioctl(VIDIOC_QUERYBUF, &buffer) != 0) return HResultFromV4l2Error(errno);
    void* start = m_device.Map(buffer.length, static_cast<off_t>(buffer.m.offset));
    if (start == MAP_FAILED) return HResultFromV4l2Error(errno);
    m_buffers.push_back({start, buffer.length});
  }
  return S_OK;
}

HRESULT CV4l2Stream::QueueAll() {
  for (unsigned i = 0; i < m_buffers.size(); ++i) {
    v4l2_buffer buffer = MmapBuffer(i);
    if (m_device.Ioctl(VIDIOC_QBUF, &buffer) != 0) return HResultFromV4l2Error(errno);
  }
  return S_OK;
}

void CV4l2Stream::Stop() {
  if (m_bStreaming) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_device.Ioctl(VIDIOC_STREAMOFF, &type);
    m_bStreaming = false;
  }
  for (const Mapping& mapping : m_buffers) m_device.Unmap(mapping.start, mapping.length);
  m_buffers.clear();
  if (!m_readBuffer.empty()) {
    m_readBuffer.clear();
    m_device.ReopenAfterRead();  // or the camera would stay ours, and busy for everyone, until the filter goes
  }
  if (m_bRequested) {
    // Zero buffers frees the driver's, and with them the claim on the camera.
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    m_device.Ioctl(VIDIOC_REQBUFS, &request);
    m_bRequested = false;
  }
}

HRESULT CV4l2Stream::WaitFrame(int timeoutMs, V4l2Frame* pFrame) {
  if (!m_bStreaming && m_readBuffer.empty()) return E_UNEXPECTED;
  const int ready = m_device.WaitReadable(timeoutMs);
  if (ready < 0) return HResultFromV4l2Error(errno);
  if (ready == 0) return S_FALSE;
  if (!m_bStreaming) return ReadFrame(pFrame);
  v4l2_buffer buffer = MmapBuffer(0);
  if (m_device.Ioctl(VIDIOC_DQBUF, &buffer) != 0) return errno == EAGAIN ? S_FALSE : HResultFromV4l2Error(errno);
  if (buffer.index >= m_buffers.size()) return kV4l2DeviceNotFunctioning;
  V4l2Frame frame;
  frame.index = buffer.index;
  frame.data = static_cast<const BYTE*>(m_buffers[buffer.index].start);
  frame.bytes = std::min<std::size_t>(buffer.bytesused, m_buffers[buffer.index].length);
  frame.age = AgeOf(buffer);
  if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {
    Requeue(frame);  // a damaged picture: better none than a torn one
    return S_FALSE;
  }
  *pFrame = frame;
  return S_OK;
}

HRESULT CV4l2Stream::ReadFrame(V4l2Frame* pFrame) {
  const ssize_t bytes = m_device.Read(m_readBuffer.data(), m_readBuffer.size());
  if (bytes < 0) return errno == EAGAIN ? S_FALSE : HResultFromV4l2Error(errno);
  if (bytes == 0) return S_FALSE;
  V4l2Frame frame;
  frame.data = m_readBuffer.data();
  frame.bytes = static_cast<std::size_t>(bytes);
  *pFrame = frame;
  return S_OK;
}

void CV4l2Stream::Requeue(const V4l2Frame& frame) {
  if (!m_bStreaming) return;  // a frame read() gave needs no handing back
  v4l2_buffer buffer = MmapBuffer(frame.index);
  m_device.Ioctl(VIDIOC_QBUF, &buffer);
}
