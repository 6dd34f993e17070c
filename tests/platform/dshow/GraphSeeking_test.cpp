/*
 * Checks seeking and position reporting on a whole graph with one or more source branches. A seek
 * on the graph goes down to the sources, which begin a new segment at the target, while the
 * position is kept by the graph itself and moves with its clock rather than with delivered frames.
 * Most tests therefore hold the sinks and compare the graph's position with the segment start the
 * source pin last saw. Positions and durations are in units of 100 ns.
 */
#include "platform/dshow/graph/GraphSeeking.h"

#include "platform/base/Time.h"
#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr REFERENCE_TIME kFrame = 100000;  // 10 ms
constexpr REFERENCE_TIME kSecond = 10000000;

// Leaves the seekable setting at its default, which the seeking tests rely on; the last test
// switches it off. With kFrame as duration, frame n starts at n * 100000.
TestSourceConfig SeekableFrames(int count) {
  TestSourceConfig config;
  config.frameCount = count;
  config.format.frameDuration = kFrame;
  return config;
}

// Sources each feeding a recording sink, in one graph.
struct Branches {
  // Builds one branch per frame count. A count of 0 sets no end that would limit the position, so
  // those tests can seek to 2 s or 5 s.
  explicit Branches(std::initializer_list<int> frameCounts) {
    for (int frames : frameCounts) {
      sources.push_back(CTestSource::Create(SeekableFrames(frames)));
      sinks.push_back(CRecordingSink::Create());
      graph->AddFilter(sources.back().get(), u"Source");
      graph->AddFilter(sinks.back().get(), u"Sink");
      EXPECT_EQ(graph->Connect(sources.back()->OutputPin(), sinks.back()->InputPin()), S_OK);
    }
    seeking = Query<IMediaSeeking>(graph.get(), IID_IMediaSeeking);
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }
  // SetPositions takes a pointer through which it can also write, so it gets the address of the
  // by-value parameter and the caller's value stays untouched.
  HRESULT SeekTo(LONGLONG position) {
    return seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  LONGLONG Position() {
    // Starts at -1 so that a failed call cannot pass for the valid position 0.
    LONGLONG position = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    return position;
  }

  // Declared before the references below, so it is released after the interfaces obtained from it.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  std::vector<CGraphRef<CTestSource>> sources;
  std::vector<CGraphRef<CRecordingSink>> sinks;
  CGraphRef<IMediaSeeking> seeking;
  CGraphRef<IMediaControl> control;
};

// The target, frame 30, lies inside both branches (100 and 50 frames), so both sources can take
// the seek.
TEST(GraphSeekingTest, ASeekReachesEverySourceOnceAndRestartsItsStreamThere) {
  Branches branches({100, 50});
  for (auto& sink : branches.sinks) sink->HoldDelivery(true);
  // Pause may answer S_FALSE while the change of state is still under way, so either success code
  // is accepted.
  ASSERT_TRUE(SUCCEEDED(branches.control->Pause()));
  auto& sink = branches.sinks[0];
  // What arrived before the seek is forgotten; the seek's flush keeps anything older from arriving later.
  ASSERT_TRUE(sink->WaitUntilBlocked(kPatienceMs));
  // Clearing has to come before the seek: done afterwards, it could wipe the new segment start
  // that is compared below.
  sink->Clear();
  ASSERT_EQ(branches.SeekTo(30 * kFrame), S_OK);
  for (auto& source : branches.sources) EXPECT_EQ(source->Pin().Seeks(), 1);
  sink->HoldDelivery(false);
  ASSERT_TRUE(sink->WaitForSamples(1, kPatienceMs));
  const RecordedSample first = sink->Samples().front();
  EXPECT_EQ(first.stamp, 30u);  // the frame at the new position
  EXPECT_EQ(first.start, 0);    // with sample times from 0 again
  EXPECT_TRUE(first.discontinuity);
  EXPECT_EQ(sink->SegmentStarts(), std::vector<REFERENCE_TIME>{30 * kFrame});
  ASSERT_EQ(branches.control->Stop(), S_OK);
}

// The branches last 10 * 100000 = 1000000 and 25 * 100000 = 2500000 units, so the graph reports
// 2500000, and the stop position starts out the same.
TEST(GraphSeekingTest, TheDurationIsTheLongestBranchAndThePositionStopsThere) {
  Branches branches({10, 25});
  LONGLONG duration = 0;
  ASSERT_EQ(branches.seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 25 * kFrame);
  LONGLONG stop = 0;
  ASSERT_EQ(branches.seeking->GetStopPosition(&stop), S_OK);
  EXPECT_EQ(stop, 25 * kFrame);

  ASSERT_EQ(branches.control->Run(), S_OK);
  auto events = Query<IMediaEvent>(branches.graph.get(), IID_IMediaEvent);
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
  // The sinks take the frames as fast as they come; the clock, not the frames, moves the position, and it
  // never passes the end.
  Sleep(300);
  // The branch lasts 250 ms and the sleep alone 300 ms, so a position taken straight from the
  // clock would already be past the end. The graph is still running here, which makes the limit
  // visible.
  EXPECT_EQ(branches.Position(), 25 * kFrame);
  ASSERT_EQ(branches.control->Stop(), S_OK);
}

TEST(GraphSeekingTest, ThePositionSurvivesStopAndTheSourceGoesOnFromThere) {
  Branches branches({0});
  branches.sinks[0]->HoldDelivery(true);  // the position follows the clock; no need to push frames
  ASSERT_EQ(branches.SeekTo(2 * kSecond), S_OK);
  EXPECT_EQ(branches.Position(), 2 * kSecond);
  ASSERT_EQ(branches.control->Run(), S_OK);
  Sleep(50);
  ASSERT_EQ(branches.control->Stop(), S_OK);
  const LONGLONG stopped = branches.Position();
  // Must have moved on from 2 s. The upper bound of another 60 s is wide so that a slow machine
  // does not fail the test.
  EXPECT_GT(stopped, 2 * kSecond);
  EXPECT_LT(stopped, 2 * kSecond + 60 * kSecond);
  Sleep(30);
  EXPECT_EQ(branches.Position(), stopped);                        // no clock runs while stopped
  EXPECT_EQ(branches.sources[0]->Pin().SegmentStart(), stopped);  // sought back to where the graph stood

  ASSERT_EQ(branches.control->Run(), S_OK);
  // Equality is allowed because hardly any clock time may have passed since Run; a restart from 0
  // or from 2 s would fall below it.
  EXPECT_GE(branches.Position(), stopped);
  ASSERT_EQ(branches.control->Pause(), S_OK);
  const LONGLONG paused = branches.Position();
  Sleep(30);
  EXPECT_EQ(branches.Position(), paused);
  ASSERT_EQ(branches.control->Stop(), S_OK);
}

// Run is not called again after the seek, so the running state below shows that the seek itself
// leaves the graph running.
TEST(GraphSeekingTest, ASeekWhileRunningStartsANewStreamTimeAtTheTarget) {
  Branches branches({0});
  branches.sinks[0]->HoldDelivery(true);
  ASSERT_EQ(branches.control->Run(), S_OK);
  Sleep(50);
  ASSERT_EQ(branches.SeekTo(5 * kSecond), S_OK);
  const LONGLONG position = branches.Position();
  // The clock goes on between the seek and this reading, so the position is checked as a range;
  // the time played before the seek must not be added in an unexpected way to a smaller value.
  EXPECT_GE(position, 5 * kSecond);
  EXPECT_LT(position, 5 * kSecond + 60 * kSecond);
  OAFilterState state = 0;
  EXPECT_EQ(branches.control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(branches.sources[0]->Pin().SegmentStart(), 5 * kSecond);
  ASSERT_EQ(branches.control->Stop(), S_OK);
}

// The graph is never run, so the clock adds nothing and exact values can be compared. From
// 10000000 a step of 5000000 leads to 15000000, and the source is given that absolute position,
// not the step.
TEST(GraphSeekingTest, RelativeSeeksCountFromTheGraphsPosition) {
  Branches branches({0});
  ASSERT_EQ(branches.SeekTo(kSecond), S_OK);
  LONGLONG step = kSecond / 2;
  ASSERT_EQ(branches.seeking->SetPositions(&step, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                           AM_SEEKING_NoPositioning),
            S_OK);
  // AM_SEEKING_ReturnTime makes the call overwrite the step with the resulting absolute position.
  EXPECT_EQ(step, kSecond + kSecond / 2);
  EXPECT_EQ(branches.Position(), kSecond + kSecond / 2);
  EXPECT_EQ(branches.sources[0]->Pin().SegmentStart(), kSecond + kSecond / 2);
}

// Duration and seeking need a branch that supports them and answer E_NOTIMPL without one, whereas
// the position and the choice of media time as format are answered by the graph alone.
TEST(GraphSeekingTest, AGraphWithoutASeekableBranchSaysSo) {
  auto graph = NewGraph();
  TestSourceConfig config = SeekableFrames(10);
  config.seekable = false;
  auto source = CTestSource::Create(config);
  auto sink = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);
  auto seeking = Query<IMediaSeeking>(graph.get(), IID_IMediaSeeking);
  LONGLONG value = 0;
  EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);
  EXPECT_EQ(seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            E_NOTIMPL);
  EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);  // the graph's own, always
  DWORD caps = AM_SEEKING_CanSeekAbsolute;
  // A single capability is asked for and it is absent, so the answer is E_FAIL.
  EXPECT_EQ(seeking->CheckCapabilities(&caps), E_FAIL);
  GUID format = TIME_FORMAT_MEDIA_TIME;
  EXPECT_EQ(seeking->SetTimeFormat(&format), S_OK);
  format = TIME_FORMAT_FRAME;
  EXPECT_EQ(seeking->SetTimeFormat(&format), E_INVALIDARG);
}
}  // namespace
