// The camera's pacing: one tick per library that every camera object shares; the very first frame waits a
// whole interval, later ones the rest of the interval since the previous call (the tick is taken before
// the wait); a frame rate the header leaves at 0 or below paces at 40 ms.
#include "filters/feedgate/FeedgatePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct FakeTime {
  DWORD now = 1000;
  std::vector<DWORD> sleeps;
};
CFramePacer::Clock ClockOf(FakeTime& time) {
  return {[](void* c) { return static_cast<FakeTime*>(c)->now; },
          [](void* c, DWORD ms) { static_cast<FakeTime*>(c)->sleeps.push_back(ms); },
          [](void*, DWORD) {}, &time};
}
}  // namespace

TEST(FeedgatePacer, FirstFrameWaitsAWholeIntervalLaterOnesTheRest) {
  CFeedgatePacer pacer;
  FakeTime time;
  const auto clock = ClockOf(time);
  // Calls at 1000 (the first), 1010, 1060 (late) and 1075.
  for (const DWORD at : {1000u, 1010u, 1060u, 1075u}) {
    time.now = at;
    pacer.Pace(40, clock);
  }
  EXPECT_EQ(time.sleeps, (std::vector<DWORD>{40, 30, 25}));
}

TEST(FeedgatePacer, TwoCamerasOfOneLibraryPaceAgainstTheSameTick) {
  FakeTime time;
  const auto clock = ClockOf(time);
  CFeedgatePacer& shared = LibraryFeedgatePacer();
  shared.Pace(40, clock);
  const std::size_t before = time.sleeps.size();
  // The second camera's frame 10 ms after the first camera's: it waits the 30 ms left.
  time.now += 10;
  LibraryFeedgatePacer().Pace(40, clock);
  ASSERT_EQ(time.sleeps.size(), before + 1);
  EXPECT_EQ(time.sleeps.back(), 30u);
}

TEST(FeedgatePacer, IntervalFromTheFrameRateWithoutDividingByZero) {
  EXPECT_EQ(FeedgateIntervalMs(25), 40u);
  EXPECT_EQ(FeedgateIntervalMs(30), 33u);
  EXPECT_EQ(FeedgateIntervalMs(0), 40u);
  EXPECT_EQ(FeedgateIntervalMs(-5), 40u);
}
