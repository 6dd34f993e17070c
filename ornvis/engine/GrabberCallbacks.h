#pragma once
// The two sample-grabber callbacks of the recording sources. Each is embedded in its capture object and
// lives and dies with it, so the reference count is a fixed answer (AddRef 1, Release 2) that never frees
// anything; the grabber's own reference therefore cannot outlive the object. Both hand the grabber's copy
// of each buffer to the owner's SampleBufferCallback, on the graph's streaming thread, and pass on nothing
// that has no data: a null buffer, or a length of 0 or below.
#include "include/SampleBufferCallback.h"
#include "platform/base/CriticalSection.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CGrabberCallback : public ISampleGrabberCB {
 public:
  CGrabberCallback(SampleBufferCallback callback, void* context) : m_callback(callback), m_context(context) {}
  virtual ~CGrabberCallback() = default;
  CGrabberCallback(const CGrabberCallback&) = delete;
  CGrabberCallback& operator=(const CGrabberCallback&) = delete;

  // IUnknown and ISampleGrabberCB with itself; E_POINTER for a null out pointer, else E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 2; }
  // The grabber is set to buffer mode; the sample itself is never asked for.
  HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }

 protected:
  // Calls the owner when there is an owner and data to give.
  void Deliver(double sampleTime, BYTE* buffer, LONG length) const;

 private:
  SampleBufferCallback m_callback;
  void* m_context;
};

// The video source's callback: one buffer at a time per capture object, under its own lock.
class CFramecatchCB : public CGrabberCallback {
 public:
  using CGrabberCallback::CGrabberCallback;
  HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

 private:
  CCriticalSection m_lock;
};

// The sound source's callback: a single streaming thread calls it, so it takes no lock.
class CAudioGrabberCB : public CGrabberCallback {
 public:
  using CGrabberCallback::CGrabberCallback;
  HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override;
};
