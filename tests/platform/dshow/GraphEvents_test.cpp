/*
 * Checks how a filter graph reports events to its application, using a test source connected to a
 * recording sink. Renderer reports go into the graph's queue, where several ends of stream become
 * one EC_COMPLETE, and a notify window receives a posted message for queued events. The tests read
 * the queue by waiting, by draining it or by single GetEvent calls, and read the posts through a
 * recorder. Timing is controlled by holding a sink's delivery, so a hold has to be set before the
 * graph runs.
 */
#include "platform/dshow/graph/GraphEvents.h"

#include <algorithm>
#include <vector>

#include "platform/base/Time.h"
#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr OAHWND kWindow = 0x1234;
constexpr LONG kMessage = 0x8001;
constexpr LONG_PTR kInstance = 77;

// One source connected to one sink in a fresh graph, left stopped. The constructor uses EXPECT
// because ASSERT needs a function returning void, so a failed connection marks the test failed but
// lets it go on.
struct Chain {
  explicit Chain(int frames) : source(CTestSource::Create(Config(frames))), sink(CRecordingSink::Create()) {
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");
    EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);
  }
  static TestSourceConfig Config(int frames) {
    TestSourceConfig config;
    config.frameCount = frames;
    return config;
  }
  // Declared first because the constructor body adds the filters to it; it is also destroyed last,
  // after the source and sink references are given up.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CTestSource> source;
  CGraphRef<CRecordingSink> sink;
};

size_t Count(const std::vector<LONG>& codes, LONG code) { return std::count(codes.begin(), codes.end(), code); }

// The wait must leave EC_COMPLETE in the queue, since the drain that follows it expects to find
// exactly one. The graph is stopped only after the third round, so rounds 2 and 3 show that a seek
// alone re-arms the end-of-stream report.
TEST(GraphEventsTest, EachEndOfStreamReachesTheNotifyWindowOnce) {
  // Declared before the chain, so it outlives the graph that causes the posts.
  NotifyRecorder recorder;
  Chain chain(5);
  auto events = Query<IMediaEventEx>(chain.graph.get(), IID_IMediaEventEx);
  auto control = Query<IMediaControl>(chain.graph.get(), IID_IMediaControl);
  auto seeking = Query<IMediaSeeking>(chain.graph.get(), IID_IMediaSeeking);
  ASSERT_EQ(events->SetNotifyWindow(kWindow, kMessage, kInstance), S_OK);

  for (int round = 1; round <= 3; ++round) {
    if (round == 1) {
      ASSERT_EQ(control->Run(), S_OK);
    } else {
      // What the main window does at the end of a clip: back to the start, which plays it again.
      LONGLONG zero = 0;
      ASSERT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    }
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
    Sleep(50);  // a second report would arrive now
    const std::vector<LONG> queued = DrainEvents(chain.graph.get());
    EXPECT_EQ(Count(queued, EC_COMPLETE), 1u) << "round " << round;
  }
  const auto posts = recorder.Posts();
  EXPECT_GE(posts.size(), 3u);  // one per queued event, and there were three ends
  // Whatever event caused it, a post carries the same window and message, with the instance value
  // arriving as lParam.
  for (const auto& post : posts) {
    EXPECT_EQ(post.hwnd, reinterpret_cast<void*>(kWindow));
    EXPECT_EQ(post.msg, static_cast<UINT>(kMessage));
    EXPECT_EQ(post.lParam, kInstance);
  }
  ASSERT_EQ(control->Stop(), S_OK);
}

TEST(GraphEventsTest, TheStreamEndsOnlyWhenEveryRendererHasEnded) {
  Chain first(3);
  auto second = CTestSource::Create(Chain::Config(3));
  auto secondSink = CRecordingSink::Create();
  first.graph->AddFilter(second.get(), u"Second source");
  first.graph->AddFilter(secondSink.get(), u"Second sink");
  ASSERT_EQ(first.graph->Connect(second->OutputPin(), secondSink->InputPin()), S_OK);
  auto events = Query<IMediaEvent>(first.graph.get(), IID_IMediaEvent);
  auto control = Query<IMediaControl>(first.graph.get(), IID_IMediaControl);

  // Held before Run, so the second branch cannot reach its end while the first one plays out its 3
  // frames.
  secondSink->HoldDelivery(true);
  ASSERT_EQ(control->Run(), S_OK);
  // Without this wait the timeout below would prove little, as the first sink might not have ended
  // yet either.
  ASSERT_TRUE(first.sink->WaitForEndOfStreams(1, kPatienceMs));
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(100, &code), E_ABORT);  // the second renderer is still busy
  secondSink->HoldDelivery(false);
  ASSERT_EQ(events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(secondSink->EndOfStreams(), 1);
  ASSERT_EQ(control->Stop(), S_OK);
}

// The chain is never run here. Notify still answers S_OK, so the sender cannot tell from the
// result that the report was dropped; only the empty queue shows it.
TEST(GraphEventsTest, AnEndOfStreamReportedWhileStoppedIsNoEndOfTheStream) {
  Chain chain(5);
  auto sink = Query<IMediaEventSink>(chain.graph.get(), IID_IMediaEventSink);
  // What a source aborted by Stop might still push through a renderer that did not drop it.
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(chain.sink.get()))),
            S_OK);
  EXPECT_TRUE(DrainEvents(chain.graph.get()).empty());
}

// With the default handling cancelled, the graph no longer merges the reports into one of its own,
// and the event names the renderer that sent it.
TEST(GraphEventsTest, CancellingTheDefaultHandlingPassesEachRenderersReportThrough) {
  Chain chain(3);
  auto events = Query<IMediaEvent>(chain.graph.get(), IID_IMediaEvent);
  auto control = Query<IMediaControl>(chain.graph.get(), IID_IMediaControl);
  ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
  EXPECT_EQ(events->CancelDefaultHandling(EC_REPAINT), E_INVALIDARG);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  // Reads the head of the queue, so the test also requires that no other event is queued ahead of
  // the renderer's report.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, static_cast<LONG>(kPatienceMs)), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The cast to IBaseFilter matters: a class with several bases can have a different address for
  // each, and the event carries the IBaseFilter one.
  EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(chain.sink.get())));
  ASSERT_EQ(control->Stop(), S_OK);
}

// Posts are counted cumulatively. Two waiting events give 2 posts, the one sent under
// AM_MEDIAEVENT_NONOTIFY adds none, and the one after the flag is cleared makes 3. Clearing the
// flag therefore does not announce the silent event afterwards, yet the drain still finds all
// four.
TEST(GraphEventsTest, NotificationFollowsTheWindowAndTheFlags) {
  NotifyRecorder recorder;
  auto graph = NewGraph();
  auto events = Query<IMediaEventEx>(graph.get(), IID_IMediaEventEx);
  auto sink = Query<IMediaEventSink>(graph.get(), IID_IMediaEventSink);
  sink->Notify(EC_REPAINT, 0, 0);
  sink->Notify(EC_USERABORT, 0, 0);
  EXPECT_TRUE(recorder.Posts().empty());  // no window yet
  // Events that waited for a window are announced when it is set.
  ASSERT_EQ(events->SetNotifyWindow(kWindow, kMessage, kInstance), S_OK);
  EXPECT_EQ(recorder.Posts().size(), 2u);
  ASSERT_EQ(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
  sink->Notify(EC_REPAINT, 0, 0);
  EXPECT_EQ(recorder.Posts().size(), 2u);
  ASSERT_EQ(events->SetNotifyFlags(0), S_OK);
  sink->Notify(EC_REPAINT, 0, 0);
  EXPECT_EQ(recorder.Posts().size(), 3u);
  EXPECT_EQ(events->SetNotifyFlags(2), E_INVALIDARG);

  // Queue order, and the event handle signalled while anything waits.
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  // The OAEVENT value is a pointer to a CEvent belonging to the graph, so the test only looks at
  // it and does not close it.
  auto* pending = reinterpret_cast<CEvent*>(handle);
  EXPECT_TRUE(pending->Check());
  EXPECT_EQ(DrainEvents(graph.get()), (std::vector<LONG>{EC_REPAINT, EC_USERABORT, EC_REPAINT, EC_REPAINT}));
  EXPECT_FALSE(pending->Check());
  LONG code = -1;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  // A timeout of 0 makes GetEvent return at once, with E_ABORT when the queue is empty.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}
}  // namespace
