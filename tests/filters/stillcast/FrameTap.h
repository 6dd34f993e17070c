#pragma once
// CFrameTap: a graph for source-filter tests. The source's output pin feeds a sample grabber that keeps a
// copy of every frame (bytes, times, length) and a null renderer behind it. The graph has no clock, so
// frames pass as soon as the source makes them: only the source's own pacing sets their rhythm.
//
// Only the first kKeptFrames copies after a Clear are kept (a source with no waits makes many frames).
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

struct TappedFrame {
  bool hasTime = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  std::vector<BYTE> bytes;  // the sample's actual data
  DWORD tick = 0;           // when it arrived, by the tap's tick source (0 without one)
};

class CFrameCopier : public CUnknownImpl<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  static constexpr size_t kKeptFrames = 12;

  HRESULT SampleCB(double, IMediaSample* pSample) override {
    TappedFrame frame;
    frame.hasTime = pSample->GetTime(&frame.start, &frame.stop) == S_OK;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const LONG length = pSample->GetActualDataLength();
    if (data != nullptr && length > 0) frame.bytes.assign(data, data + length);
    std::lock_guard guard(m_lock);
    if (m_tickSource) frame.tick = m_tickSource();
    if (m_frames.size() < kKeptFrames) m_frames.push_back(std::move(frame));
    m_cv.notify_all();
    return S_OK;
  }
  HRESULT BufferCB(double, BYTE*, LONG) override { return S_OK; }

  std::vector<TappedFrame> Frames() {
    std::lock_guard guard(m_lock);
    return m_frames;
  }
  void Clear() {
    std::lock_guard guard(m_lock);
    m_frames.clear();
  }
  void SetTickSource(std::function<DWORD()> ticks) {
    std::lock_guard guard(m_lock);
    m_tickSource = std::move(ticks);
  }
  bool WaitForFrames(size_t count, DWORD ms) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_frames.size() >= count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<TappedFrame> m_frames;
  std::function<DWORD()> m_tickSource;
};

class CFrameTap {
 public:
  // Connects the source's pin (its type as the source offers it) to the grabber and the renderer.
  explicit CFrameTap(IBaseFilter* source)
      : m_graph(NewGraph()),
        m_grabber(NewBuiltinFilter(CLSID_SampleGrabber)),
        m_renderer(NewBuiltinFilter(CLSID_NullRenderer)),
        m_copier(CGraphRef<CFrameCopier>::Adopt(new CFrameCopier())),
        m_source(source) {
    EXPECT_EQ(Query<IMediaFilter>(m_graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(Query<ISampleGrabber>(m_grabber.get(), IID_ISampleGrabber)->SetCallback(m_copier.get(), 0), S_OK);
    EXPECT_EQ(m_graph->AddFilter(source, u"source"), S_OK);
    EXPECT_EQ(m_graph->AddFilter(m_grabber.get(), u"grabber"), S_OK);
    EXPECT_EQ(m_graph->AddFilter(m_renderer.get(), u"renderer"), S_OK);
    m_connected = m_graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT).get(),
                                         FirstPin(m_grabber.get(), PINDIR_INPUT).get(), nullptr) == S_OK &&
                  m_graph->ConnectDirect(FirstPin(m_grabber.get(), PINDIR_OUTPUT).get(),
                                         FirstPin(m_renderer.get(), PINDIR_INPUT).get(), nullptr) == S_OK;
  }
  ~CFrameTap() {
    Stop();
    m_graph->RemoveFilter(m_source);
    m_graph->RemoveFilter(m_grabber.get());
    m_graph->RemoveFilter(m_renderer.get());
  }
  CFrameTap(const CFrameTap&) = delete;
  CFrameTap& operator=(const CFrameTap&) = delete;

  bool Connected() const { return m_connected; }
  HRESULT Run() { return Query<IMediaControl>(m_graph.get(), IID_IMediaControl)->Run(); }
  void Stop() { Query<IMediaControl>(m_graph.get(), IID_IMediaControl)->Stop(); }
  // Runs until count frames came (false after the patience ran out), then stops.
  bool RunFor(size_t count) {
    m_copier->Clear();
    if (FAILED(Run())) return false;
    const bool got = m_copier->WaitForFrames(count, kPatienceMs);
    Stop();
    return got;
  }
  std::vector<TappedFrame> Frames() { return m_copier->Frames(); }
  // Frames are marked with this tick count when they arrive (on the streaming thread).
  void SetTickSource(std::function<DWORD()> ticks) { m_copier->SetTickSource(std::move(ticks)); }
  IGraphBuilder* Graph() { return m_graph.get(); }

 private:
  CGraphRef<IGraphBuilder> m_graph;
  CGraphRef<IBaseFilter> m_grabber;
  CGraphRef<IBaseFilter> m_renderer;
  CGraphRef<CFrameCopier> m_copier;
  IBaseFilter* m_source;
  bool m_connected = false;
};
