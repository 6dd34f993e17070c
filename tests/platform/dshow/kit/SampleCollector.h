/*
 * Both callbacks reduce a sample to a Call record and hand it to Add, which appends it under
 * m_lock and wakes waiters. Tests read the list through copies or block in WaitForCount, so they
 * can look while a streaming thread is still delivering.
 */
#pragma once
// CSampleCollector: an ISampleGrabberCB for tests that records, for every callback, the frame stamp, the
// sample time in seconds, and the thread it came on.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

class CSampleCollector : public CUnknownImpl<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  struct Call {
    bool viaBuffer;  // BufferCB rather than SampleCB
    std::uint64_t stamp;
    double sampleTime;
    LONG length;
    std::thread::id thread;
  };

  HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    Add({false, ReadFrameStamp(data), SampleTime, pSample->GetActualDataLength(), std::this_thread::get_id()});
    return S_OK;
  }

  HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override {
    Add({true, ReadFrameStamp(pBuffer), SampleTime, BufferLen, std::this_thread::get_id()});
    return S_OK;
  }

  std::vector<Call> Calls() {
    std::lock_guard guard(m_lock);
    return m_calls;
  }
  std::vector<std::uint64_t> Stamps() {
    std::vector<std::uint64_t> stamps;
    // Calls() locks, copies and unlocks before the loop runs. Holding m_lock here as well would
    // deadlock, since std::mutex is not recursive.
    for (const Call& call : Calls()) stamps.push_back(call.stamp);
    return stamps;
  }
  size_t Count() {
    std::lock_guard guard(m_lock);
    return m_calls.size();
  }
  void Clear() {
    std::lock_guard guard(m_lock);
    m_calls.clear();
  }
  bool WaitForCount(size_t count, DWORD ms) {
    std::unique_lock lock(m_lock);
    // The predicate is tested before sleeping, so a count already reached returns true at once,
    // and a timeout returns false. It counts calls since the last Clear, not since this wait
    // began.
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= count; });
  }

 private:
  void Add(const Call& call) {
    std::lock_guard guard(m_lock);
    m_calls.push_back(call);
    m_cv.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Call> m_calls;
};
