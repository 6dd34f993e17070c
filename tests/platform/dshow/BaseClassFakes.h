#pragma once
// Small filters and pins built on the base classes, for the tests of the base classes: an output pin that
// offers given types, an input pin that accepts given types and keeps what it receives, and a filter that
// owns any number of them. They count the protocol steps and state calls a caller can observe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/MediaType.h"

// In a namespace of their own: all the tests of this folder link into one program.
namespace basefakes {

inline constexpr CLSID CLSID_FakeFilter = MakeGuid("9A3E51C0-1D2B-4C5E-8F70-0A1B2C3D4E5F");

inline CMediaType VideoType(const GUID& subtype, ULONG sampleSize = 64) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_None);
  mt.SetSampleSize(sampleSize);
  return mt;
}

// What a fake pin saw, readable from any thread.
struct PinCalls {
  std::atomic<int> breakConnect{0};
  std::atomic<int> completeConnect{0};
  std::atomic<int> active{0};
  std::atomic<int> inactive{0};
  std::atomic<int> run{0};
  std::atomic<int> endOfStream{0};
};

class CFakeFilter : public CBaseFilter {
 public:
  explicit CFakeFilter(bool* pDestroyed = nullptr)
      : CBaseFilter("fake filter", nullptr, &m_lock, CLSID_FakeFilter), m_pDestroyed(pDestroyed) {}
  ~CFakeFilter() override {
    for (CBasePin* pPin : m_owned) delete pPin;
    if (m_pDestroyed != nullptr) *m_pDestroyed = true;
  }

  int GetPinCount() override {
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_pins.size());
  }
  CBasePin* GetPin(int n) override {
    CAutoLock lock(&m_lock);
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<std::size_t>(n)] : nullptr;
  }

  // The filter owns the pin until its destructor, whether or not the pin stays listed.
  template <class Pin, class... Args>
  Pin* AddPin(Args&&... args) {
    HRESULT hr = S_OK;
    auto* pPin = new Pin(this, &m_lock, &hr, std::forward<Args>(args)...);
    CAutoLock lock(&m_lock);
    m_owned.push_back(pPin);
    m_pins.push_back(pPin);
    return pPin;
  }
  // Drops a pin from the list (as a source does on a new Load); it stays alive with the filter.
  void DetachPin(CBasePin* pPin) {
    CAutoLock lock(&m_lock);
    m_pins.erase(std::remove(m_pins.begin(), m_pins.end(), pPin), m_pins.end());
  }
  IBaseFilter* Interface() { return static_cast<IBaseFilter*>(this); }
  LONG RefCount() const { return m_cRef.load(); }

 private:
  CCritSec m_lock;
  std::vector<CBasePin*> m_pins;
  std::vector<CBasePin*> m_owned;
  bool* m_pDestroyed;
};

class CFakeOutputPin : public CBaseOutputPin {
 public:
  CFakeOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, std::vector<CMediaType> types,
                 LONG buffers = 2, LONG bufferSize = 64)
      : CBaseOutputPin("fake output", pFilter, pLock, phr, u"Out"),
        m_types(std::move(types)),
        m_buffers(buffers),
        m_bufferSize(bufferSize) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    for (const CMediaType& mt : m_types)
      if (mt == *pmt) return S_OK;
    return E_FAIL;
  }
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(m_types.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_types[static_cast<std::size_t>(iPosition)];
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
    if (m_hrDecide != S_OK) return m_hrDecide;
    pProps->cBuffers = std::max(pProps->cBuffers, m_buffers);
    pProps->cbBuffer = std::max(pProps->cbBuffer, m_bufferSize);
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
  }
  HRESULT BreakConnect() override {
    ++calls.breakConnect;
    return CBaseOutputPin::BreakConnect();
  }
  HRESULT CompleteConnect(IPin* pReceivePin) override {
    ++calls.completeConnect;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
  }
  HRESULT Active() override {
    ++calls.active;
    return m_hrActive != S_OK ? m_hrActive : CBaseOutputPin::Active();
  }
  HRESULT Inactive() override {
    ++calls.inactive;
    const HRESULT hr = CBaseOutputPin::Inactive();
    return m_hrInactive != S_OK ? m_hrInactive : hr;
  }
  HRESULT Run(REFERENCE_TIME tStart) override {
    ++calls.run;
    m_runStart = tStart;
    return S_OK;
  }
  IPin* Pin() { return static_cast<IPin*>(this); }

  PinCalls calls;
  HRESULT m_hrDecide = S_OK;
  HRESULT m_hrActive = S_OK;
  HRESULT m_hrInactive = S_OK;
  REFERENCE_TIME m_runStart = -1;

 private:
  std::vector<CMediaType> m_types;
  LONG m_buffers;
  LONG m_bufferSize;
};

// Accepts the types its predicate accepts (with the answer the predicate gives); keeps the start times and
// first bytes of what it receives. With holdSamples it keeps the samples themselves (an allocator with
// nothing free makes the upstream wait); with blockInReceive each Receive waits until the pin is flushed
// or stopped, as a renderer waits for its presentation time.
class CFakeInputPin : public CBaseInputPin {
 public:
  using Acceptor = std::function<HRESULT(const CMediaType&)>;

  CFakeInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, Acceptor accept)
      : CBaseInputPin("fake input", pFilter, pLock, phr, u"In"), m_accept(std::move(accept)) {}
  ~CFakeInputPin() override { ReleaseHeld(); }

  HRESULT CheckMediaType(const CMediaType* pmt) override { return m_accept(*pmt); }
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(m_offered.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_offered[static_cast<std::size_t>(iPosition)];
    return S_OK;
  }
  HRESULT BreakConnect() override {
    ++calls.breakConnect;
    return CBaseInputPin::BreakConnect();
  }
  HRESULT CompleteConnect(IPin* pReceivePin) override {
    ++calls.completeConnect;
    return CBaseInputPin::CompleteConnect(pReceivePin);
  }
  HRESULT Active() override {
    ++calls.active;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = false;
    }
    return CBaseInputPin::Active();
  }
  HRESULT Inactive() override {
    ++calls.inactive;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_cv.notify_all();
    return CBaseInputPin::Inactive();
  }
  HRESULT Run(REFERENCE_TIME /*tStart*/) override {
    ++calls.run;
    return S_OK;
  }
  HRESULT BeginFlush() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_cv.notify_all();
    return CBaseInputPin::BeginFlush();
  }
  HRESULT EndOfStream() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++calls.endOfStream;
    }
    m_cv.notify_all();
    return S_OK;
  }
  HRESULT Receive(IMediaSample* pSample) override {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    REFERENCE_TIME start = -1, stop = -1;
    pSample->GetTime(&start, &stop);
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_starts.push_back(start);
    m_firstBytes.push_back(pSample->GetActualDataLength() > 0 ? pData[0] : -1);
    if (m_holdSamples) {
      pSample->AddRef();
      m_held.push_back(pSample);
    }
    m_cv.notify_all();
    if (m_blockInReceive) {
      m_blocked = true;
      m_cv.notify_all();
      m_cv.wait(lock, [this] { return m_released; });
      m_blocked = false;
      return S_FALSE;
    }
    return S_OK;
  }

  // Waits (generously) until n samples arrived or the pin is blocked; false on time-out.
  bool WaitForSamples(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_starts.size() >= n; });
  }
  bool WaitForEndOfStream() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return calls.endOfStream.load() > 0; });
  }
  bool WaitUntilBlocked() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_blocked; });
  }
  std::vector<REFERENCE_TIME> Starts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
  }
  std::vector<int> FirstBytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstBytes;
  }
  void ReleaseHeld() {
    std::vector<IMediaSample*> held;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      held.swap(m_held);
    }
    for (IMediaSample* p : held) p->Release();
  }
  IPin* Pin() { return static_cast<IPin*>(this); }

  PinCalls calls;
  std::vector<CMediaType> m_offered;
  bool m_holdSamples = false;
  bool m_blockInReceive = false;

 private:
  Acceptor m_accept;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<REFERENCE_TIME> m_starts;
  std::vector<int> m_firstBytes;
  std::vector<IMediaSample*> m_held;
  bool m_blocked = false;
  bool m_released = false;
};

inline CFakeInputPin::Acceptor AcceptSubtype(const GUID& subtype) {
  return [subtype](const CMediaType& mt) { return *mt.Subtype() == subtype ? S_OK : E_FAIL; };
}

// Holds a fake filter for the length of a test with one reference, as a graph would.
class FilterRef {
 public:
  explicit FilterRef(CFakeFilter* p) : m_p(p) { m_p->AddRef(); }
  ~FilterRef() {
    if (m_p != nullptr) m_p->Release();
  }
  FilterRef(const FilterRef&) = delete;
  FilterRef& operator=(const FilterRef&) = delete;
  CFakeFilter* operator->() const { return m_p; }
  CFakeFilter* get() const { return m_p; }
  // Drops the reference early; the filter may be gone afterwards.
  void Release() {
    m_p->Release();
    m_p = nullptr;
  }

 private:
  CFakeFilter* m_p;
};

inline constexpr CLSID CLSID_CountingSource = MakeGuid("9A3E51C0-1D2B-4C5E-8F70-0A1B2C3D4E60");
inline constexpr REFERENCE_TIME kFrame = 400000;

// Delivers frames numbered 0, 1, ... with consecutive times; ends the stream after `limit` frames (never
// with a negative limit).
class CCountingStream : public CSourceStream {
 public:
  CCountingStream(HRESULT* phr, CSource* pFilter, int limit)
      : CSourceStream("counting stream", phr, pFilter, u"~Capture"), m_limit(limit) {}

  // Every run starts counting again (on the new streaming thread).
  HRESULT OnThreadCreate() override {
    m_next = 0;
    return S_OK;
  }
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = VideoType(MEDIASUBTYPE_RGB32);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
    pProps->cBuffers = 2;
    pProps->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
  }
  HRESULT FillBuffer(IMediaSample* pSample) override {
    if (m_limit >= 0 && m_next >= m_limit) return S_FALSE;
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    pData[0] = static_cast<BYTE>(m_next);
    pSample->SetActualDataLength(1);
    REFERENCE_TIME start = m_next * kFrame, stop = start + kFrame;
    pSample->SetTime(&start, &stop);
    ++m_next;
    return S_OK;
  }

 private:
  int m_limit;
  int m_next = 0;
};

class CCountingSource : public CSource {
 public:
  explicit CCountingSource(int limit) : CSource("counting source", nullptr, CLSID_CountingSource) {
    HRESULT hr = S_OK;
    m_pStream = new CCountingStream(&hr, this, limit);
  }
  CCountingStream* Stream() { return m_pStream; }
  IPin* Pin() { return static_cast<IPin*>(m_pStream); }

 protected:
  CCountingSource() : CSource("counting source", nullptr, CLSID_CountingSource) {}
  CCountingStream* m_pStream = nullptr;
};

// Runs fn and fails the whole process when it does not return in a generous time: a hang must not pass.
template <class Fn>
void MustReturn(const char* what, Fn fn) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return\n", what);
    std::_Exit(1);
  }
  done.get();
}

}  // namespace basefakes
