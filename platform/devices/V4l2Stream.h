#pragma once
// CV4l2Stream: one capture session on a V4L2 device, by memory-mapped streaming, or by read() for a camera
// that offers no streaming buffers. Start sets the pixel format, frame size and frame interval, maps the
// driver's buffers, queues them and starts streaming (or readies a buffer to read frames into);
// WaitFrame waits a bounded time for a filled buffer, so the thread that calls it can look for a stop
// request in between; Requeue hands the buffer back to the driver once its bytes are copied; Stop (also
// run by the destructor) ends streaming and releases the buffers, so another program may take the camera
// (a camera that was read is closed and opened again: nothing else frees it).
//
// Device failures come back as HRESULTs: a camera that another program holds (EBUSY), that went away or
// that fails otherwise is kV4l2DeviceNotFunctioning (0x8007001F, "a device attached to the system is not
// functioning"), which the program tells the user as a camera captured by another application.
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/devices/V4l2Device.h"
#include "platform/devices/V4l2FormatList.h"

inline constexpr HRESULT kV4l2DeviceNotFunctioning = HRESULT_FROM_WIN32(31);

// A filled buffer, valid until it is requeued.
struct V4l2Frame {
  unsigned index = 0;
  const BYTE* data = nullptr;
  std::size_t bytes = 0;
  REFERENCE_TIME age = 0;  // how long ago the driver took the frame (0 when it does not tell)
};

class CV4l2Stream {
 public:
  explicit CV4l2Stream(IV4l2Device& device) : m_device(device) {}
  ~CV4l2Stream() { Stop(); }
  CV4l2Stream(const CV4l2Stream&) = delete;
  CV4l2Stream& operator=(const CV4l2Stream&) = delete;

  // VFW_E_TYPE_NOT_ACCEPTED when the driver changes the format or size asked for.
  HRESULT Start(const V4l2FormatEntry& format);
  void Stop();
  // S_OK with a frame, S_FALSE when none came within timeoutMs (or the driver marked it broken), a failure
  // when the device stopped working.
  HRESULT WaitFrame(int timeoutMs, V4l2Frame* pFrame);
  void Requeue(const V4l2Frame& frame);
  // Bytes from one line to the next in the driver's frames (lines may be padded).
  int BytesPerLine() const { return m_bytesPerLine; }

 private:
  struct Mapping {
    void* start;
    std::size_t length;
  };

  HRESULT SetFormat(const V4l2FormatEntry& format);
  void SetFrameInterval(const V4l2FormatEntry& format);
  HRESULT StartStreaming();
  HRESULT MapBuffers();
  HRESULT QueueAll();
  HRESULT ReadFrame(V4l2Frame* pFrame);

  IV4l2Device& m_device;
  std::vector<Mapping> m_buffers;
  bool m_bRequested = false;  // buffers asked of the driver: they must be given back
  bool m_bStreaming = false;
  std::vector<BYTE> m_readBuffer;  // the frame read() fills; empty unless the camera is read
  int m_bytesPerLine = 0;
  std::size_t m_imageBytes = 0;  // the largest frame the driver gives at the format set
};

// What an errno from the device means for a caller.
HRESULT HResultFromV4l2Error(int error);
