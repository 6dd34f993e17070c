/*
 * Plays the driver's side of a V4L2 capture session in memory. A streaming caller sets a format,
 * requests buffers, maps and queues them, turns the stream on, then alternates WaitReadable with
 * dequeue and requeue; a read() caller alternates WaitReadable with Read. Both paths produce a
 * frame through Fill and then advance the frame number and due time in TakeFrame. The public
 * methods take m_lock, and the private helpers expect it held, because the mutex is not recursive.
 * Changes that can end or shorten a wait signal m_changed.
 */
#include "tests/platform/devices/V4l2FakeCamera.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
// Offsets are only keys that Map turns back into an index: buffer 2 is at 2097152. A buffer longer
// than one step is therefore no problem.
constexpr off_t kBufferOffsetStep = off_t{1} << 20;  // where buffer i lies in the device's mapping space
constexpr std::size_t kMjpgBaseBytes = 1000;

// Zero sends SetFormat and Fill down their compressed branches, so a new uncompressed format needs
// its own case here.
std::uint32_t LineBytes(const v4l2_pix_format& format) {
  switch (format.pixelformat) {
    case V4L2_PIX_FMT_YUYV: return format.width * 2;
    case V4L2_PIX_FMT_BGR24: return format.width * 3;
    default: return 0;  // compressed: no lines
  }
}
}  // namespace

CFakeV4l2Camera::CFakeV4l2Camera(std::string card, std::vector<FakeFormat> formats)
    : m_card(std::move(card)), m_formats(std::move(formats)) {}

int CFakeV4l2Camera::Fail(int error) {
  errno = error;
  return -1;
}

// No notification is needed: WaitReadable looks at m_busy once, before it starts to wait.
void CFakeV4l2Camera::SetBusy(bool busy) {
  std::lock_guard guard(m_lock);
  m_busy = busy;
}

// The wake-up lets a waiter recompute its wake time; without it, a camera made to deliver again
// would go unnoticed until the deadline.
void CFakeV4l2Camera::SetSilent(bool silent) {
  std::lock_guard guard(m_lock);
  m_silent = silent;
  m_changed.notify_all();
}

void CFakeV4l2Camera::Unplug() {
  std::lock_guard guard(m_lock);
  m_unplugged = true;
  m_changed.notify_all();
}

// There is one slot, so a second call replaces a failure still pending. Only Ioctl consults it;
// Map, Read and WaitReadable do not.
void CFakeV4l2Camera::FailNext(unsigned long request, int error) {
  std::lock_guard guard(m_lock);
  m_failRequest = request;
  m_failError = error;
}

CFakeV4l2Camera::Status CFakeV4l2Camera::GetStatus() {
  std::lock_guard guard(m_lock);
  return {m_streaming || m_reading, m_buffers.size(), m_mapped, m_format, m_interval, m_frame};
}

// Throws std::out_of_range for an id that is not in controls. Disabled controls can be read here
// too.
std::int32_t CFakeV4l2Camera::ControlValue(std::uint32_t id) {
  std::lock_guard guard(m_lock);
  return controls.at(id).value;
}

const FakeFormat* CFakeV4l2Camera::FormatOf(std::uint32_t pixelFormat) const {
  for (const FakeFormat& format : m_formats)
    if (format.pixelFormat == pixelFormat) return &format;
  return nullptr;
}

// An interval of 1/30 gives 1000000 / 30 = 33333 microseconds. A zero denominator counts as 1 to
// avoid dividing by zero, and a zero numerator makes frames due at once.
std::chrono::steady_clock::duration CFakeV4l2Camera::Interval() const {
  const std::uint32_t den = m_interval.denominator == 0 ? 1 : m_interval.denominator;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::microseconds(std::uint64_t{m_interval.numerator} * 1000000 / den));
}

int CFakeV4l2Camera::Ioctl(unsigned long request, void* arg) {
  std::unique_lock lock(m_lock);
  // Checked before the injected failure, so an unplugged camera answers ENODEV and leaves that
  // failure pending.
  if (m_unplugged) return Fail(ENODEV);
  if (m_failRequest == request) {
    m_failRequest = 0;
    return Fail(m_failError);
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      // The struct was just zeroed and the last byte is left alone, so a name that is too long is
      // cut but still terminated.
      std::strncpy(reinterpret_cast<char*>(cap->card), m_card.c_str(), sizeof cap->card - 1);
      cap->capabilities = deviceCaps | V4L2_CAP_DEVICE_CAPS;
      cap->device_caps = deviceCaps;
      return 0;
    }
    case VIDIOC_ENUM_FMT: return EnumFormat(static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES: return EnumSize(static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS: return EnumInterval(static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_S_FMT: return SetFormat(static_cast<v4l2_format*>(arg));
    case VIDIOC_G_FMT: static_cast<v4l2_format*>(arg)->fmt.pix = m_format; return 0;
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      if (m_busy) return Fail(EBUSY);
      // Stored as given, without a check against the listed intervals. It takes effect when the
      // next frame is taken.
      m_interval = parm->parm.capture.timeperframe;
      return 0;
    }
    case VIDIOC_REQBUFS: return RequestBuffers(static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= m_buffers.size()) return Fail(EINVAL);
      buffer->length = static_cast<std::uint32_t>(m_buffers[buffer->index].size());
      buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kBufferOffsetStep);
      return 0;
    }
    case VIDIOC_QBUF: {
      const auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= m_buffers.size()) return Fail(EINVAL);
      m_queued.push_back(buffer->index);
      // A waiter with an empty queue sleeps until its deadline, so a newly queued buffer has to
      // wake it.
      m_changed.notify_all();
      return 0;
    }
    case VIDIOC_DQBUF: return Dequeue(static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
      if (m_buffers.empty()) return Fail(EINVAL);
      m_streaming = true;
      // Makes the first frame due immediately; the interval applies from the second one on.
      m_nextFrame = std::chrono::steady_clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      m_streaming = false;
      // Queued buffers are forgotten but stay allocated, so they must be queued again before a
      // restart delivers frames. The notification makes a waiting thread return EINVAL.
      m_queued.clear();
      m_changed.notify_all();
      return 0;
    case VIDIOC_QUERYCTRL:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: return Control(request, arg);
    default: return Fail(ENOTTY);
  }
}

int CFakeV4l2Camera::EnumFormat(v4l2_fmtdesc* desc) {
  if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= m_formats.size()) return Fail(EINVAL);
  desc->pixelformat = m_formats[desc->index].pixelFormat;
  return 0;
}

int CFakeV4l2Camera::EnumSize(v4l2_frmsizeenum* size) {
  const FakeFormat* format = FormatOf(size->pixel_format);
  if (format == nullptr || size->index >= format->sizes.size()) return Fail(EINVAL);
  size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
  size->discrete.width = format->sizes[size->index].width;
  size->discrete.height = format->sizes[size->index].height;
  return 0;
}

int CFakeV4l2Camera::EnumInterval(v4l2_frmivalenum* ival) {
  const FakeFormat* format = FormatOf(ival->pixel_format);
  if (format == nullptr) return Fail(EINVAL);
  for (const FakeSize& size : format->sizes) {
    if (size.width != ival->width || size.height != ival->height) continue;
    if (ival->index >= size.intervals.size()) return Fail(EINVAL);
    ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    ival->discrete = size.intervals[ival->index];
    return 0;
  }
  return Fail(EINVAL);
}

int CFakeV4l2Camera::SetFormat(v4l2_format* fmt) {
  // Existing buffers were sized for the current format, so it may not change until they are
  // released. In read mode, ReopenAfterRead lifts the refusal.
  if (m_busy || !m_buffers.empty() || m_reading) return Fail(EBUSY);
  if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || m_formats.empty()) return Fail(EINVAL);
  // As drivers do: an unknown format becomes the first one, an unknown size the format's first size.
  const FakeFormat* format = FormatOf(fmt->fmt.pix.pixelformat);
  if (format == nullptr) format = &m_formats.front();
  // Relies on each format having at least one size.
  const FakeSize* size = &format->sizes.front();
  for (const FakeSize& s : format->sizes)
    if (s.width == fmt->fmt.pix.width && s.height == fmt->fmt.pix.height) size = &s;
  // A reference into the caller's struct: the caller sees the adjusted values and must use them
  // rather than what it asked for.
  v4l2_pix_format& pix = fmt->fmt.pix;
  pix.pixelformat = format->pixelFormat;
  pix.width = size->width;
  pix.height = size->height;
  pix.field = V4L2_FIELD_NONE;
  const std::uint32_t lineBytes = LineBytes(pix);
  // YUYV at 640x480 with 16 bytes of padding has 1296-byte lines and a 622080-byte image. For a
  // compressed format the image size is only an upper bound, 614400 at 640x480.
  pix.bytesperline = lineBytes == 0 ? 0 : lineBytes + linePadding;
  pix.sizeimage = lineBytes == 0 ? pix.width * pix.height * 2 : pix.bytesperline * pix.height;
  m_format = pix;
  return 0;
}

int CFakeV4l2Camera::RequestBuffers(v4l2_requestbuffers* request) {
  if (request->memory != V4L2_MEMORY_MMAP || (deviceCaps & V4L2_CAP_STREAMING) == 0) return Fail(EINVAL);
  if (request->count == 0) {
    // Map hands out pointers into these vectors, so freeing them while mapped would leave the
    // caller with dangling memory. Stop the stream and unmap first.
    if (m_streaming || m_mapped > 0) return Fail(EBUSY);
    m_buffers.clear();
    m_queued.clear();
    return 0;
  }
  if (m_busy || !m_buffers.empty()) return Fail(EBUSY);
  // The granted count is written back: a request for 20 gets 8.
  request->count = std::min<std::uint32_t>(request->count, 8);
  m_buffers.assign(request->count, std::vector<std::uint8_t>(m_format.sizeimage));
  return 0;
}

// The returned pointer stays valid while mapped, because m_buffers is neither reassigned nor
// cleared during that time. The length must equal the buffer's size exactly.
void* CFakeV4l2Camera::Map(std::size_t length, off_t offset) {
  std::lock_guard guard(m_lock);
  const auto index = static_cast<std::size_t>(offset / kBufferOffsetStep);
  if (offset % kBufferOffsetStep != 0 || index >= m_buffers.size() || length != m_buffers[index].size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  ++m_mapped;
  return m_buffers[index].data();
}

// Only the number of mappings is tracked, not which buffer is released. It works after unplugging
// too.
int CFakeV4l2Camera::Unmap(void* /*address*/, std::size_t /*length*/) {
  std::lock_guard guard(m_lock);
  if (m_mapped == 0) return Fail(EINVAL);
  --m_mapped;
  return 0;
}

// Returns 1 when a frame is due, 0 on timeout and -1 with errno on failure.
int CFakeV4l2Camera::WaitReadable(int timeoutMs) {
  std::unique_lock lock(m_lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (ReadMode() && !m_reading && !m_busy) {
    m_reading = true;  // as drivers do, waiting for a frame to read starts the camera
    m_nextFrame = std::chrono::steady_clock::now();
  }
  for (;;) {
    if (m_unplugged) return Fail(ENODEV);
    if (!m_streaming && !m_reading) return Fail(EINVAL);
    const bool filling = !m_silent && (m_reading || !m_queued.empty());
    const auto now = std::chrono::steady_clock::now();
    // Tested before the deadline, so a timeout of 0 still reports a frame that is already due.
    if (filling && now >= m_nextFrame) return 1;
    if (now >= deadline) return 0;
    // When nothing is being filled, m_nextFrame may already have passed; waiting for it would
    // spin, so only the deadline counts.
    m_changed.wait_until(lock, filling ? std::min(deadline, m_nextFrame) : deadline);
  }
}

ssize_t CFakeV4l2Camera::Read(void* buffer, std::size_t length) {
  std::lock_guard guard(m_lock);
  const auto now = std::chrono::steady_clock::now();
  if (m_unplugged) return Fail(ENODEV);
  if (!ReadMode()) return Fail(EINVAL);
  // Reading does not start the camera; WaitReadable has to be called first.
  if (!m_reading) return Fail(EAGAIN);
  if (m_silent || now < m_nextFrame) return Fail(EAGAIN);
  std::vector<std::uint8_t> frame(m_format.sizeimage);
  std::uint32_t bytesUsed = 0;
  Fill(frame, &bytesUsed);
  TakeFrame(now);
  // A short caller buffer gets the start of the frame and the rest is lost, since the next read
  // delivers a new frame.
  const std::size_t copied = std::min<std::size_t>(bytesUsed, length);
  std::memcpy(buffer, frame.data(), copied);
  return static_cast<ssize_t>(copied);
}

int CFakeV4l2Camera::ReopenAfterRead() {
  std::lock_guard guard(m_lock);
  if (m_unplugged) return Fail(ENODEV);
  m_reading = false;
  return 0;
}

void CFakeV4l2Camera::TakeFrame(std::chrono::steady_clock::time_point now) {
  ++m_frame;
  // Paced by the interval, without catching up in a burst after a slow reader.
  m_nextFrame = std::max(m_nextFrame + Interval(), now);
}

int CFakeV4l2Camera::Dequeue(v4l2_buffer* buffer) {
  const auto now = std::chrono::steady_clock::now();
  if (!m_streaming) return Fail(EINVAL);
  if (m_silent || m_queued.empty() || now < m_nextFrame) return Fail(EAGAIN);
  const std::uint32_t index = m_queued.front();
  // The buffer now belongs to the caller and is not filled again until it is requeued.
  m_queued.pop_front();
  std::uint32_t bytesUsed = 0;
  Fill(m_buffers[index], &bytesUsed);
  *buffer = {};
  buffer->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer->memory = V4L2_MEMORY_MMAP;
  buffer->index = index;
  buffer->bytesused = bytesUsed;
  buffer->sequence = static_cast<std::uint32_t>(m_frame);
  buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_DONE;
  timespec taken{};
  // Read from the monotonic clock to match the timestamp flag set above.
  clock_gettime(CLOCK_MONOTONIC, &taken);
  buffer->timestamp.tv_sec = taken.tv_sec;
  buffer->timestamp.tv_usec = taken.tv_nsec / 1000;
  // Must come after Fill and the sequence number, so that both describe the same frame.
  TakeFrame(now);
  return 0;
}

void CFakeV4l2Camera::Fill(std::vector<std::uint8_t>& buffer, std::uint32_t* pBytesUsed) {
  const std::uint32_t lineBytes = LineBytes(m_format);
  if (lineBytes == 0) {
    // Capped by the buffer: at 20x20 the image size is 800, so every frame has 800 bytes instead
    // of growing.
    const std::size_t bytes = std::min(buffer.size(), kMjpgBaseBytes + static_cast<std::size_t>(m_frame));
    for (std::size_t c = 0; c < bytes; ++c) buffer[c] = FakeFramePattern(m_frame, 0, c);
    *pBytesUsed = static_cast<std::uint32_t>(bytes);
    return;
  }
  for (std::size_t line = 0; line < m_format.height; ++line) {
    std::uint8_t* row = buffer.data() + line * m_format.bytesperline;
    for (std::size_t c = 0; c < lineBytes; ++c) row[c] = FakeFramePattern(m_frame, line, c);
    std::memset(row + lineBytes, 0xEE, m_format.bytesperline - lineBytes);
  }
  *pBytesUsed = m_format.sizeimage;
}

int CFakeV4l2Camera::Control(unsigned long request, void* arg) {
  const std::uint32_t id = request == VIDIOC_QUERYCTRL ? static_cast<v4l2_queryctrl*>(arg)->id
                                                       : static_cast<v4l2_control*>(arg)->id;
  const auto it = controls.find(id);
  if (it == controls.end()) return Fail(EINVAL);
  FakeControl& control = it->second;
  if (request == VIDIOC_QUERYCTRL) {
    auto* query = static_cast<v4l2_queryctrl*>(arg);
    query->type = V4L2_CTRL_TYPE_INTEGER;
    query->minimum = control.minimum;
    query->maximum = control.maximum;
    query->step = control.step;
    query->default_value = control.defaultValue;
    query->flags = control.disabled ? V4L2_CTRL_FLAG_DISABLED : 0;
    return 0;
  }
  // A query still describes a disabled control and flags it, but getting or setting it fails.
  if (control.disabled) return Fail(EINVAL);
  auto* value = static_cast<v4l2_control*>(arg);
  if (request == VIDIOC_G_CTRL) {
    value->value = control.value;
    return 0;
  }
  // Both limits are allowed, and the step is not enforced. Returning here leaves the old value in
  // place.
  if (value->value < control.minimum || value->value > control.maximum) return Fail(ERANGE);
  control.value = value->value;
  return 0;
}
