#pragma once
// CPulseSoundCollector: an ISampleGrabberCB that keeps the PCM a grabber passes on, with each sample's
// start and stop time, for the PulseAudio capture tests.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/SampleInterfaces.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CPulseSoundCollector : public CUnknownImpl<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  struct Span {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    LONG bytes;
  };

  HRESULT SampleCB(double, IMediaSample* pSample) override {
    BYTE* data = nullptr;
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    pSample->GetPointer(&data);
    pSample->GetTime(&start, &stop);
    const LONG length = pSample->GetActualDataLength();
    std::lock_guard guard(m_lock);
    const size_t at = m_bytes.size();
    m_bytes.resize(at + static_cast<size_t>(length));
    std::memcpy(m_bytes.data() + at, data, static_cast<size_t>(length));
    m_spans.push_back({start, stop, length});
    m_cv.notify_all();
    return S_OK;
  }
  HRESULT BufferCB(double, BYTE*, LONG) override { return S_OK; }

  // The sound as 16-bit samples.
  std::vector<int16_t> Samples() {
    std::lock_guard guard(m_lock);
    std::vector<int16_t> samples(m_bytes.size() / 2);
    std::memcpy(samples.data(), m_bytes.data(), samples.size() * 2);
    return samples;
  }
  std::vector<Span> Spans() {
    std::lock_guard guard(m_lock);
    return m_spans;
  }
  // Waits until more than `spans` samples arrived.
  bool WaitBeyond(size_t spans, DWORD ms) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_spans.size() > spans; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<BYTE> m_bytes;
  std::vector<Span> m_spans;
};
