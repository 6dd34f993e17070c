/*
 * Plays a test source into the null renderer inside a real filter graph and watches the outcome
 * through the graph's control, event and seeking interfaces. A graph is built, its pins are
 * connected, and only then is it run or sought. The tests cover type negotiation, pacing by the
 * clock, an end of stream that arrives while stopped, and the way a seek travels upstream.
 */
#include "platform/dshow/filters/NullRenderer.h"

#include <chrono>

#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/PassThroughTransform.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
// Durations are in units of 100 ns, so 10000 is 1 ms.
TestSourceConfig Frames(int count, REFERENCE_TIME duration, const GUID& subtype = MEDIASUBTYPE_RGB32) {
  TestSourceConfig config;
  config.frameCount = count;
  config.format.frameDuration = duration;
  config.format.subtype = subtype;
  return config;
}

struct RendererGraph {
  explicit RendererGraph(const TestSourceConfig& config)
      : source(CTestSource::Create(config)), renderer(NewBuiltinFilter(CLSID_NullRenderer)) {
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Null");
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    events = Query<IMediaEvent>(graph.get(), IID_IMediaEvent);
  }
  // Declared first, the graph exists before the constructor body adds the filters to it, and its
  // reference is dropped after those of the other members.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CTestSource> source;
  CGraphRef<IBaseFilter> renderer;
  CGraphRef<IMediaControl> control;
  CGraphRef<IMediaEvent> events;
};

TEST(NullRendererTest, AcceptsEveryType) {
  const GUID madeUp = MakeGuid("6F1D0C30-0000-4000-8000-000000000001");
  for (const GUID& subtype : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2, madeUp}) {
    RendererGraph g(Frames(1, 10000, subtype));
    // ConnectDirect puts no other filter in between, so S_OK means that the renderer itself took
    // the subtype, even the made-up one.
    EXPECT_EQ(g.graph->ConnectDirect(g.source->OutputPin(), FirstPin(g.renderer.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
  }
}

TEST(NullRendererTest, PresentsEachSampleNoEarlierThanItsTimeOnTheClock) {
  constexpr REFERENCE_TIME kFrame = 200000;  // 20 ms
  constexpr int kFrames = 10;
  RendererGraph g(Frames(kFrames, kFrame));
  ASSERT_EQ(g.graph->Render(g.source->OutputPin()), S_OK);
  // Taken before Run, so that the start-up time can only lengthen the measured span and never make
  // a correct renderer look early.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(g.control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(g.events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
  // The last frame starts (kFrames - 1) frames after the first; the clock cannot be beaten, only lagged.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Microseconds times 10 give 100 ns units; the bound is 9 * 200000 = 1800000, or 180 ms.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 10, (kFrames - 1) * kFrame);
  EXPECT_EQ(g.source->Pin().FramesDelivered(), kFrames);
  g.control->Stop();
}

TEST(NullRendererTest, AnEndOfStreamWhileStoppedIsForgotten) {
  RendererGraph g(Frames(0, 10000));
  ASSERT_EQ(g.graph->Render(g.source->OutputPin()), S_OK);
  // A stop aborted the source, which still pushed its end of stream.
  ASSERT_EQ(FirstPin(g.renderer.get(), PINDIR_INPUT)->EndOfStream(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  LONG code = 0;
  // E_ABORT is the wait running out: after 200 ms no completion has been reported, so the end of
  // stream delivered before Run did not count.
  EXPECT_EQ(g.events->WaitForCompletion(200, &code), E_ABORT);
  g.control->Stop();
}

TEST(NullRendererTest, SeekingPassesThroughTransformsToTheSourceOnce) {
  RendererGraph g(Frames(50, 400000));
  auto pass = CPassThroughTransform::Create();
  g.graph->AddFilter(pass.get(), u"Pass");
  ASSERT_EQ(g.graph->Connect(g.source->OutputPin(), pass->InputPin()), S_OK);
  ASSERT_EQ(g.graph->Connect(pass->OutputPin(), FirstPin(g.renderer.get(), PINDIR_INPUT).get()), S_OK);
  auto rendererSeeking = Query<IMediaSeeking>(g.renderer.get(), IID_IMediaSeeking);
  ASSERT_TRUE(rendererSeeking);
  LONGLONG duration = 0;
  // The length is known to the source, so the renderer's answer has to come up through the
  // transform: 50 * 400000 = 20000000, or 2 s.
  ASSERT_EQ(rendererSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 50 * 400000);

  auto seeking = Query<IMediaSeeking>(g.graph.get(), IID_IMediaSeeking);
  LONGLONG target = 10 * 400000;
  ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // The graph's one request must arrive at the source as one seek; a second would restart the
  // stream needlessly. The target of 4000000 is the start of frame 10.
  EXPECT_EQ(g.source->Pin().Seeks(), 1);
  EXPECT_EQ(g.source->Pin().SegmentStart(), target);
}
}  // namespace
