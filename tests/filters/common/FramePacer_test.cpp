// Frame pacing of the desktop and still-image sources: when frames are ready at once, they leave in pairs
// one interval apart on average; the interval is fixed per load of the library.
#include "filters/common/FramePacer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/ModuleLoader.h"

namespace {
// A clock that only moves when someone waits on it.
struct FakeTime {
  DWORD now = 5000;
  std::vector<DWORD> waits;
};
DWORD FakeNow(void* c) { return static_cast<FakeTime*>(c)->now; }
void FakeWait(void* c, DWORD ms) {
  auto* t = static_cast<FakeTime*>(c);
  t->waits.push_back(ms);
  t->now += ms;
}

// When each of count frames leaves, relative to the first call, with instant production and delivery.
std::vector<DWORD> DeliveryTimes(CFramePacer& pacer, FakeTime& time, REFERENCE_TIME duration, int count) {
  const CFramePacer::Clock clock{FakeNow, FakeWait, FakeWait, &time};
  const DWORD start = time.now;
  std::vector<DWORD> times;
  for (int i = 0; i < count; ++i) {
    pacer.Pace(duration, clock);
    times.push_back(time.now - start);
  }
  return times;
}
}  // namespace

TEST(FramePacer, FramesReadyAtOnceLeaveInPairsOneIntervalApartOnAverage) {
  CFramePacer pacer;
  FakeTime time;
  EXPECT_EQ(DeliveryTimes(pacer, time, 2000000, 6), (std::vector<DWORD>{0, 400, 400, 800, 800, 1200}));
  EXPECT_EQ(pacer.Interval(), 200u);
  EXPECT_EQ(time.waits, (std::vector<DWORD>{200, 200, 200, 200, 200, 200})) << "two waits per early frame";
}

TEST(FramePacer, IntervalStaysWhatTheFirstFrameSaid) {
  CFramePacer pacer;
  FakeTime time;
  DeliveryTimes(pacer, time, 2000000, 1);
  EXPECT_EQ(DeliveryTimes(pacer, time, 400000, 3), (std::vector<DWORD>{400, 400, 800}));
  EXPECT_EQ(pacer.Interval(), 200u);
}

TEST(FramePacer, SlowFramesAreNotHeldBackAndTheTickWrapsSafely) {
  CFramePacer pacer;
  FakeTime time;
  time.now = 0xFFFFFFA0u;  // the tick count wraps during the run
  const CFramePacer::Clock clock{FakeNow, FakeWait, FakeWait, &time};
  for (int i = 0; i < 4; ++i) {
    pacer.Pace(400000, clock);
    time.now += 50;  // producing a frame takes longer than the 40 ms interval
  }
  EXPECT_TRUE(time.waits.empty());
}

TEST(FramePacer, EachLoadOfALibraryTakesANewInterval) {
  using PaceFrame = DWORD (*)(REFERENCE_TIME);
  auto loadAndPace = [](REFERENCE_TIME first, REFERENCE_TIME second) {
    HMODULE module = LoadLibrary(ORN_SOURCE_TEST_PLUGIN);
    EXPECT_NE(module, nullptr);
    auto pace = reinterpret_cast<PaceFrame>(GetProcAddress(module, "SourceTestPaceFrame"));
    EXPECT_NE(pace, nullptr);
    pace(first);
    const DWORD interval = pace(second);
    FreeLibrary(module);
    return interval;
  };
  EXPECT_EQ(loadAndPace(2000000, 400000), 200u);  // the later duration does not count
  EXPECT_EQ(dlopen(ORN_SOURCE_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library really unloaded";
  EXPECT_EQ(loadAndPace(400000, 2000000), 40u);
}
