/*
 * Puts the sample grabber between a test source and a recording sink and checks its four jobs:
 * filtering media types, keeping the last sample, calling back for each sample, and ending the
 * stream after one. The graph is built first, the grabber is then set up, and the graph runs until
 * it reports completion. What the grabber saw is compared with what reached the sink, using the
 * frame number stamped into each picture.
 */
#include "platform/dshow/filters/SampleGrabber.h"

#include <thread>
#include <vector>

#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/SampleCollector.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
// 40 ms in units of 100 ns, so 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400000;

TestSourceConfig Frames(int count, const GUID& subtype = MEDIASUBTYPE_RGB32, LONG width = 320, LONG height = 240) {
  TestSourceConfig config;
  config.frameCount = count;
  config.format.subtype = subtype;
  config.format.bitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : 32;
  config.format.width = width;
  config.format.height = height;
  config.format.frameDuration = kFrame;
  return config;
}

// source -> sample grabber -> recording sink.
struct GrabberGraph {
  explicit GrabberGraph(const TestSourceConfig& config)
      : source(CTestSource::Create(config)),
        filter(NewBuiltinFilter(CLSID_SampleGrabber)),
        grabber(Query<ISampleGrabber>(filter.get(), IID_ISampleGrabber)),
        sink(CRecordingSink::Create()) {
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(filter.get(), u"Grabber");
    graph->AddFilter(sink.get(), u"Sink");
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }
  // Connects from the source downwards and stops at the first failure. Tests that stream must call
  // it before RunToTheEnd; the media type test joins the source to the grabber itself.
  HRESULT Build() {
    HRESULT hr = graph->Connect(source->OutputPin(), FirstPin(filter.get(), PINDIR_INPUT).get());
    if (SUCCEEDED(hr)) hr = graph->Connect(FirstPin(filter.get(), PINDIR_OUTPUT).get(), sink->InputPin());
    return hr;
  }
  // Returns false if the graph does not start or does not complete in time. It leaves the graph
  // running, so the caller has to stop it.
  bool RunToTheEnd() {
    if (FAILED(control->Run())) return false;
    LONG code = 0;
    return Query<IMediaEvent>(graph.get(), IID_IMediaEvent)->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code) ==
           S_OK;
  }

  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CTestSource> source;
  CGraphRef<IBaseFilter> filter;
  CGraphRef<ISampleGrabber> grabber;
  CGraphRef<CRecordingSink> sink;
  CGraphRef<IMediaControl> control;
};

// GUID_NULL in a field matches anything. The type has no format block, so it owns no memory and
// needs no FreeMediaType.
AM_MEDIA_TYPE Wanted(const GUID& major, const GUID& sub, const GUID& format) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = major;
  mt.subtype = sub;
  mt.formattype = format;
  return mt;
}

TEST(SampleGrabberTest, TheWantedTypeMatchesMajorTypeSubtypeAndFormatTypeButNeverTheFrameSize) {
  const AM_MEDIA_TYPE rgb24 = Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
  const AM_MEDIA_TYPE anyVideo = Wanted(MEDIATYPE_Video, GUID_NULL, GUID_NULL);
  const AM_MEDIA_TYPE audio = Wanted(MEDIATYPE_Audio, GUID_NULL, GUID_NULL);
  const AM_MEDIA_TYPE rgb24Info2 = Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2);
  struct Case {
    const AM_MEDIA_TYPE* wanted;
    TestSourceConfig offered;
    bool accepted;
  };
  // The 1280 x 720 case shows that the size is not compared, the FORMAT_VideoInfo2 case that the
  // format type is, and the null pointer that no wanted type lets everything in.
  const Case cases[] = {
      {&rgb24, Frames(1, MEDIASUBTYPE_RGB24, 320, 240), true}, {&rgb24, Frames(1, MEDIASUBTYPE_RGB24, 1280, 720), true},
      {&rgb24, Frames(1, MEDIASUBTYPE_RGB32), false},          {&anyVideo, Frames(1, MEDIASUBTYPE_RGB32), true},
      {&audio, Frames(1, MEDIASUBTYPE_RGB32), false},          {&rgb24Info2, Frames(1, MEDIASUBTYPE_RGB24), false},
      {nullptr, Frames(1, MEDIASUBTYPE_RGB32), true},
  };
  for (const Case& c : cases) {
    GrabberGraph g(c.offered);
    ASSERT_EQ(g.grabber->SetMediaType(c.wanted), S_OK);
    EXPECT_EQ(
        SUCCEEDED(g.graph->ConnectDirect(g.source->OutputPin(), FirstPin(g.filter.get(), PINDIR_INPUT).get(), nullptr)),
        c.accepted)
        << c.offered.format.width << "x" << c.offered.format.height;
    AM_MEDIA_TYPE connected{};
    const HRESULT hr = g.grabber->GetConnectedMediaType(&connected);
    if (!c.accepted) {
      EXPECT_EQ(hr, VFW_E_NOT_CONNECTED);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_GE(connected.cbFormat, sizeof(VIDEOINFOHEADER));
    // The wanted type has no format block, so this width can only come from the type the source
    // offered.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth, c.offered.format.width);
    // GetConnectedMediaType fills in a copy whose format block the caller must free.
    FreeMediaType(connected);
  }
}

TEST(SampleGrabberTest, ABufferingGrabberKeepsTheLastSample) {
  GrabberGraph g(Frames(3));
  ASSERT_EQ(g.Build(), S_OK);
  LONG size = 0;
  EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), E_INVALIDARG);  // not buffering
  ASSERT_EQ(g.grabber->SetBufferSamples(TRUE), S_OK);
  EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);  // nothing yet
  ASSERT_TRUE(g.RunToTheEnd());

  // A null buffer asks for the size alone, here 320 * 240 * 4 = 307200 bytes.
  ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
  const LONG frameBytes = g.source->Config().format.FrameBytes();
  EXPECT_EQ(size, frameBytes);
  // The interface takes a pointer to LONG, while the size is counted in bytes.
  std::vector<LONG> buffer(static_cast<size_t>(frameBytes) / sizeof(LONG));
  // One byte short is enough to be refused; size still holds the full length for the call that
  // follows.
  LONG tooSmall = frameBytes - 1;
  EXPECT_EQ(g.grabber->GetCurrentBuffer(&tooSmall, buffer.data()), E_OUTOFMEMORY);
  ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, buffer.data()), S_OK);
  // Stamps count from 0, so the last of three frames carries 2.
  EXPECT_EQ(ReadFrameStamp(reinterpret_cast<const BYTE*>(buffer.data())), 2u);
  EXPECT_EQ(g.sink->Samples().size(), 3u);  // the samples went on downstream
  g.control->Stop();
}

TEST(SampleGrabberTest, CallbacksSeeEveryFrameOnTheStreamingThread) {
  // Method 0 is handed the sample itself, method 1 its time and a plain buffer; 2 names no method
  // and is refused.
  for (LONG which : {0, 1}) {
    GrabberGraph g(Frames(4));
    ASSERT_EQ(g.Build(), S_OK);
    // Adopt takes over the reference that new created, without adding another.
    auto collector = CGraphRef<CSampleCollector>::Adopt(new CSampleCollector());
    EXPECT_EQ(g.grabber->SetCallback(collector.get(), 2), E_INVALIDARG);
    ASSERT_EQ(g.grabber->SetCallback(collector.get(), which), S_OK);
    ASSERT_TRUE(g.RunToTheEnd());
    const auto calls = collector->Calls();
    ASSERT_EQ(calls.size(), 4u) << "method " << which;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].viaBuffer, which == 1);
      EXPECT_EQ(calls[i].stamp, i);
      // The callback gets seconds: frame 3 starts at 3 * 400000 / 10000000 = 0.12.
      EXPECT_DOUBLE_EQ(calls[i].sampleTime, static_cast<double>(i) * kFrame / 10000000.0);
      EXPECT_EQ(calls[i].length, g.source->Config().format.FrameBytes());
      EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    }
    g.control->Stop();
    // The callback is taken away after Stop, when no streaming thread can still be using it.
    ASSERT_EQ(g.grabber->SetCallback(nullptr, 0), S_OK);
  }
}

TEST(SampleGrabberTest, AOneShotGrabberEndsTheStreamAfterOneSampleEachTimeItStreams) {
  GrabberGraph g(Frames(20));
  ASSERT_EQ(g.Build(), S_OK);
  auto collector = CGraphRef<CSampleCollector>::Adopt(new CSampleCollector());
  g.grabber->SetCallback(collector.get(), 0);
  ASSERT_EQ(g.grabber->SetOneShot(TRUE), S_OK);
  // The second round shows that the one-shot setting works again after a stop and restart. Both
  // recordings are cleared first, so that the counts are those of this round.
  for (int round = 1; round <= 2; ++round) {
    g.sink->Clear();
    collector->Clear();
    ASSERT_TRUE(g.RunToTheEnd()) << "round " << round;
    EXPECT_EQ(g.sink->Samples().size(), 1u);
    EXPECT_EQ(collector->Count(), 1u);
    ASSERT_EQ(g.control->Stop(), S_OK);
  }
}
}  // namespace
