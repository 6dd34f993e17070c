/*
 * Tests how the graph runs, pauses and stops its filters while a source streams on a thread of its
 * own. The test thread changes the state through IMediaControl and learns from the collector, the
 * sink or the event queue how far the stream has come, so it waits for a condition before it
 * checks one. Calls that could hang on a blocked streaming thread run inside FinishesWithin with a
 * time limit. Most tests use the ready-made GrabberChain, while those about order, failure or
 * blocking build their graph by hand.
 */
#include "platform/dshow/graph/GraphControl.h"

#include <string>
#include <vector>

#include "platform/base/Time.h"
#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/PassThroughTransform.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/SampleCollector.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
// REFERENCE_TIME counts units of 100 nanoseconds, so 20000 of them are 2 milliseconds.
constexpr REFERENCE_TIME kTwoMs = 20000;

TestSourceConfig Frames(int count, REFERENCE_TIME duration = kTwoMs) {
  TestSourceConfig config;
  config.frameCount = count;
  config.format.frameDuration = duration;
  return config;
}

// source -> in-place transform -> sample grabber -> null renderer, built with Connect and Render.
struct GrabberChain {
  // All filters are added before the first Connect, because the graph connects only pins of its
  // own filters. Render then ends the stream in the null renderer that is already there. The
  // checks are EXPECT since ASSERT cannot be used in a constructor.
  explicit GrabberChain(const TestSourceConfig& config)
      : source(CTestSource::Create(config)),
        pass(CPassThroughTransform::Create()),
        grabber(NewBuiltinFilter(CLSID_SampleGrabber)),
        renderer(NewBuiltinFilter(CLSID_NullRenderer)),
        collector(CGraphRef<CSampleCollector>::Adopt(new CSampleCollector())) {
    EXPECT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
    EXPECT_EQ(graph->AddFilter(pass.get(), u"Pass"), S_OK);
    EXPECT_EQ(graph->AddFilter(grabber.get(), u"Grabber"), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer.get(), u"Null"), S_OK);
    EXPECT_EQ(graph->Connect(source->OutputPin(), pass->InputPin()), S_OK);
    EXPECT_EQ(graph->Connect(pass->OutputPin(), FirstPin(grabber.get(), PINDIR_INPUT).get()), S_OK);
    EXPECT_EQ(graph->Render(FirstPin(grabber.get(), PINDIR_OUTPUT).get()), S_OK);
    // Mode 0 selects the callback that receives the sample itself rather than a copied buffer. It
    // is set before the graph can run, so the first frame is not missed.
    Query<ISampleGrabber>(grabber.get(), IID_ISampleGrabber)->SetCallback(collector.get(), 0);
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }

  // Declared first, so the graph exists before the filters are made and its reference is the last
  // to be dropped.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CTestSource> source;
  CGraphRef<CPassThroughTransform> pass;
  CGraphRef<IBaseFilter> grabber;
  CGraphRef<IBaseFilter> renderer;
  CGraphRef<CSampleCollector> collector;
  CGraphRef<IMediaControl> control;
};

// Within one stretch of streaming every frame comes once, in order, with rising times.
void ExpectContinuousStream(const std::vector<CSampleCollector::Call>& calls) {
  ASSERT_FALSE(calls.empty());
  // Compares each call with the one before it, so the stream may begin at any stamp but must then
  // have no gap or repeat.
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].stamp, calls[i - 1].stamp + 1) << "at " << i;
    EXPECT_GT(calls[i].sampleTime, calls[i - 1].sampleTime) << "at " << i;
  }
}

TEST(GraphControlTest, RunPauseRunStopCyclesDeliverEveryFrameOnceInOrder) {
  GrabberChain chain(Frames(0));  // streams until stopped
  for (int cycle = 0; cycle < 5; ++cycle) {
    chain.collector->Clear();
    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    ASSERT_TRUE(chain.collector->WaitForCount(5, kPatienceMs));
    ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    // The count is taken after the pause, so waiting for five more proves that frames flow again
    // after the second Run. Frames that arrived before cannot satisfy the wait.
    const size_t paused = chain.collector->Count();
    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    ASSERT_TRUE(chain.collector->WaitForCount(paused + 5, kPatienceMs));
    ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { return chain.control->Stop(); }));
    // Read after Stop, when no more frames arrive. The list covers both runs of the cycle, so a
    // frame lost or sent twice around the pause would show as a break in the stamps.
    ExpectContinuousStream(chain.collector->Calls());
  }
}

TEST(GraphControlTest, AFiniteStreamEndsWithOneCompleteAfterItsLastFrame) {
  GrabberChain chain(Frames(20));
  auto events = Query<IMediaEvent>(chain.graph.get(), IID_IMediaEvent);
  ASSERT_EQ(chain.control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  std::vector<std::uint64_t> expected(20);
  // Twenty frames carry the stamps 0 to 19.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  EXPECT_EQ(chain.collector->Stamps(), expected);
  // Takes the one expected report out of the queue, so that any EC_COMPLETE found by the drain
  // below would be a second one.
  ASSERT_TRUE(WaitForEvent(chain.graph.get(), EC_COMPLETE, 0));
  Sleep(100);  // a second report would come now
  for (LONG event : DrainEvents(chain.graph.get())) EXPECT_NE(event, EC_COMPLETE);
  EXPECT_EQ(chain.control->Stop(), S_OK);
}

TEST(GraphControlTest, StopReleasesAStreamingThreadBlockedInDelivery) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Frames(0));
  auto pass = CPassThroughTransform::Create();
  auto sink = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(pass.get(), u"Pass");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->Connect(source->OutputPin(), pass->InputPin()), S_OK);
  ASSERT_EQ(graph->Connect(pass->OutputPin(), sink->InputPin()), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  sink->HoldDelivery(true);
  ASSERT_EQ(control->Run(), S_OK);
  // Stop must come while the streaming thread is stuck inside the sink. Without this wait it could
  // come before the first delivery and test nothing.
  ASSERT_TRUE(sink->WaitUntilBlocked(kPatienceMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { return control->Stop(); }));
  // Starts with a value that is no filter state, so the check passes only if GetState writes the
  // answer.
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST(GraphControlTest, StopReleasesARendererHoldingItsFirstSampleWhilePaused) {
  GrabberChain chain(Frames(0));
  // Pause may succeed before it is complete, as the renderer still waits for its first sample, so
  // any success code is accepted.
  EXPECT_TRUE(SUCCEEDED(chain.control->Pause()));
  OAFilterState state = -1;
  // The renderer completes the pause once it holds a sample, and keeps the streaming thread waiting.
  EXPECT_EQ(chain.control->GetState(static_cast<LONG>(kPatienceMs), &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  // The streaming thread is still held by the renderer here, and Stop has to free it before it can
  // end.
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { return chain.control->Stop(); }));
}

// A transform that notes its state changes in a journal shared by the filters of a graph.
class CJournalTransform : public CPassThroughTransform {
 public:
  CJournalTransform(std::string name, std::vector<std::string>* journal)
      : m_name(std::move(name)), m_journal(journal) {}
  // Each override writes its entry before calling the base, so the journal shows the order in
  // which the graph made the calls.
  HRESULT Stop() override {
    m_journal->push_back(m_name + ":Stop");
    return CPassThroughTransform::Stop();
  }
  HRESULT Pause() override {
    m_journal->push_back(m_name + ":Pause");
    return CPassThroughTransform::Pause();
  }
  HRESULT Run(REFERENCE_TIME tStart) override {
    m_journal->push_back(m_name + ":Run");
    return CPassThroughTransform::Run(tStart);
  }

 private:
  std::string m_name;
  // Not owned. The test declares the journal ahead of the graph and the filters, so it outlives
  // them all.
  std::vector<std::string>* m_journal;
};

TEST(GraphControlTest, StateChangesReachDownstreamFiltersFirstAndRunFromStoppedPausesFirst) {
  std::vector<std::string> journal;
  auto graph = NewGraph();
  auto source = CTestSource::Create(Frames(0));
  // Added upstream first, so the order of adding cannot be what puts the downstream filter first.
  auto upper = CGraphRef<CJournalTransform>::Share(new CJournalTransform("upper", &journal));
  auto lower = CGraphRef<CJournalTransform>::Share(new CJournalTransform("lower", &journal));
  auto sink = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(upper.get(), u"Upper");
  graph->AddFilter(lower.get(), u"Lower");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->Connect(source->OutputPin(), upper->InputPin()), S_OK);
  ASSERT_EQ(graph->Connect(upper->OutputPin(), lower->InputPin()), S_OK);
  ASSERT_EQ(graph->Connect(lower->OutputPin(), sink->InputPin()), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);

  ASSERT_EQ(control->Run(), S_OK);
  // Run on a stopped graph takes two passes: first all filters pause, then all run, each pass
  // starting downstream. A filter is thus ready to receive before the one above it starts to send.
  EXPECT_EQ(journal, (std::vector<std::string>{"lower:Pause", "upper:Pause", "lower:Run", "upper:Run"}));
  journal.clear();
  ASSERT_EQ(control->Stop(), S_OK);
  // Stop takes a single pass in the same order and does not go through Pause.
  EXPECT_EQ(journal, (std::vector<std::string>{"lower:Stop", "upper:Stop"}));
}

// A transform that refuses to start, as a capture device held by another program does.
class CBusyTransform : public CPassThroughTransform {
 public:
  static constexpr HRESULT kBusy = MakeHResult(0x8007001Fu);
  // The base is not called, so this filter never leaves the stopped state.
  HRESULT Pause() override { return kBusy; }
};

TEST(GraphControlTest, AFilterThatCannotStartFailsTheRunAndLeavesEveryFilterStopped) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Frames(0));
  auto busy = CGraphRef<CBusyTransform>::Share(new CBusyTransform());
  auto sink = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(busy.get(), u"Busy");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->Connect(source->OutputPin(), busy->InputPin()), S_OK);
  ASSERT_EQ(graph->Connect(busy->OutputPin(), sink->InputPin()), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  // The caller gets the filter's own error code, not a general one from the graph.
  EXPECT_EQ(control->Run(), CBusyTransform::kBusy);
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  // Looks on both sides of the busy filter. The sink lies downstream and is reached first, so its
  // pause has to be undone; the source must not have been left started either.
  for (IBaseFilter* filter : {static_cast<IBaseFilter*>(source.get()), static_cast<IBaseFilter*>(sink.get())}) {
    FILTER_STATE filterState{};
    filter->GetState(0, &filterState);
    EXPECT_EQ(filterState, State_Stopped);
  }
  EXPECT_EQ(source->Pin().FramesDelivered(), 0);
}

TEST(GraphControlTest, EveryFilterRunsOnTheGraphClockAndTheClockChangesOnlyWhileStopped) {
  GrabberChain chain(Frames(0));
  auto mediaFilter = Query<IMediaFilter>(chain.graph.get(), IID_IMediaFilter);
  // No clock was set, so the one read below was chosen by the graph itself.
  ASSERT_EQ(chain.control->Run(), S_OK);
  CGraphRef<IReferenceClock> clock;
  ASSERT_EQ(mediaFilter->GetSyncSource(clock.put()), S_OK);
  ASSERT_TRUE(clock);
  for (IBaseFilter* filter : {static_cast<IBaseFilter*>(chain.source.get()),
                              static_cast<IBaseFilter*>(chain.pass.get()), chain.grabber.get(), chain.renderer.get()}) {
    CGraphRef<IReferenceClock> used;
    filter->GetSyncSource(used.put());
    EXPECT_EQ(used.get(), clock.get());
  }
  // The filters are using the clock at this point, so the graph refuses to change it until it is
  // stopped.
  EXPECT_EQ(mediaFilter->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(chain.control->Stop(), S_OK);
  // Null is a valid choice and means running without a clock; the renderer's answer below shows
  // that the graph passes it on.
  ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
  CGraphRef<IReferenceClock> used;
  chain.renderer->GetSyncSource(used.put());
  EXPECT_FALSE(used);
}

TEST(GraphControlTest, ReleasingARunningGraphStopsItAndFreesItsFilters) {
  auto collector = CGraphRef<CSampleCollector>::Adopt(new CSampleCollector());
  {
    GrabberChain chain(Frames(0));
    ASSERT_EQ(chain.control->Run(), S_OK);
    // Makes sure the streaming thread is really at work when the graph is released.
    ASSERT_TRUE(chain.collector->WaitForCount(3, kPatienceMs));
    // Only the graph holds the filters now; releasing it must stop the streaming thread and free them all
    // (the leak checker of the sanitized build sees any that stay).
    chain.source = {};
    chain.pass = {};
    chain.grabber = {};
    chain.renderer = {};
    // The control interface belongs to the graph object and holds a reference to it, so it has to
    // go before the last release below can destroy the graph.
    chain.control = {};
    EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { chain.graph = {}; }));
  }
}
}  // namespace
