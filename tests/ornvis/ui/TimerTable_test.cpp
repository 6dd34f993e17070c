// The main window's timer table and what a tick does with it.
#include "ornvis/ui/TimerTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TimerTable, PeriodsAndKindsOfTheTenTimers) {
  struct Row {
    UINT_PTR id;
    UINT period;
    bool oneShot;
  };
  const Row rows[] = {{0, 10, true},    {1, 3000, false}, {2, 10000, true}, {3, 5000, false},
                      {4, 100, false},  {5, 1000, true},  {6, 1000, true},  {7, 1000, true},
                      {8, 300, true},   {9, 120000, true}};
  for (const Row& row : rows) {
    const TimerSpec* spec = FindTimerSpec(row.id);
    // Has to stop the test, since the next lines read through the pointer.
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->periodMs, row.period) << row.id;
    EXPECT_EQ(spec->oneShot, row.oneShot) << row.id;
  }
  // The ids run from 0 to 9, so 10 is the first one without an entry.
  EXPECT_EQ(FindTimerSpec(10), nullptr);
}

namespace {
// Records the calls of one tick in order.
std::vector<std::string> Tick(UINT_PTR id) {
  // The actions hold this list by reference, so it has to outlive the dispatch below.
  std::vector<std::string> calls;
  TimerTickActions actions;
  actions.kill = [&](UINT_PTR t) { calls.push_back("kill " + std::to_string(t)); };
  actions.arm = [&](UINT_PTR t, UINT ms) { calls.push_back("arm " + std::to_string(t) + " " + std::to_string(ms)); };
  actions.handle = [&](UINT_PTR t) { calls.push_back("handle " + std::to_string(t)); };
  actions.handleOther = [&](UINT_PTR t) { calls.push_back("other " + std::to_string(t)); };
  DispatchTimerTick(id, actions);
  return calls;
}
}  // namespace

TEST(TimerTable, OneShotsAreKilledBeforeTheirHandlingAndTheClipTimerIsArmedAgain) {
  EXPECT_EQ(Tick(0), (std::vector<std::string>{"kill 0", "handle 0"}));
  EXPECT_EQ(Tick(5), (std::vector<std::string>{"kill 5", "handle 5"}));
  EXPECT_EQ(Tick(9), (std::vector<std::string>{"kill 9", "handle 9"}));
  // Repeating timers 1 and 3 are handled without being killed or armed.
  EXPECT_EQ(Tick(1), (std::vector<std::string>{"handle 1"}));
  EXPECT_EQ(Tick(3), (std::vector<std::string>{"handle 3"}));
  // The table lists timer 4 as repeating, yet its tick kills it first and arms it again only after
  // the handling, with the table's 100 ms. The handling time therefore adds to the interval, and
  // ticks do not pile up behind a slow one.
  EXPECT_EQ(Tick(4), (std::vector<std::string>{"kill 4", "handle 4", "arm 4 100"}));
  // An id outside the table goes to the other handler alone, with no kill.
  EXPECT_EQ(Tick(42), (std::vector<std::string>{"other 42"}));
}
