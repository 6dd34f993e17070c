#include "platform/base/SystemTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
// A /proc/stat as a 4-processor machine gives it: user nice system idle iowait irq softirq steal guest guest_nice.
constexpr const char* kProcStat =
    "cpu  10132153 290696 3084719 46828483 16683 0 25195 0 175628 0\n"
    "cpu0 1393280 32966 572056 13343292 6130 0 17875 0 23933 0\n"
    "intr 114930548 113199788 3 0 5 263 0 4 [... lots more numbers ...]\n"
    "ctxt 1990473\n";
}  // namespace

TEST(SystemTimes, ParsesTheAggregateLineInHundredNanosecondUnits) {
  const auto t = ParseProcStatCpuTimes(kProcStat, 100);
  ASSERT_TRUE(t.has_value());
  // One tick of USER_HZ 100 is 10 ms, which is 100000 units of 100 ns.
  EXPECT_EQ(t->idle, (46828483ull + 16683ull) * 100000ull);
  // Kernel time includes idle time, as the platform counts it.
  EXPECT_EQ(t->kernel, (3084719ull + 0ull + 25195ull + 46828483ull + 16683ull) * 100000ull);
  EXPECT_EQ(t->user, (10132153ull + 290696ull) * 100000ull);
}

TEST(SystemTimes, ConvertsFromOtherTickRatesWithoutOverflow) {
  // 250 ticks a second: one tick is 4 ms = 40000 units. Counts near 2^62 must not wrap in the conversion.
  const auto t = ParseProcStatCpuTimes("cpu  1 0 0 3 0 0 0\n", 250);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->idle, 120000u);
  EXPECT_EQ(t->kernel, 120000u);
  EXPECT_EQ(t->user, 40000u);
  const auto big = ParseProcStatCpuTimes("cpu  0 0 0 4611686018427387 0 0 0\n", 1000);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->idle, 4611686018427387ull * 10000ull);
}

TEST(SystemTimes, AcceptsOldKernelsWithOnlyFourCounts) {
  const auto t = ParseProcStatCpuTimes("cpu 7 1 2 40\n", 100);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->idle, 40u * 100000u);
  EXPECT_EQ(t->kernel, 42u * 100000u);
  EXPECT_EQ(t->user, 8u * 100000u);
}

TEST(SystemTimes, RefusesMalformedText) {
  for (const char* text : {"", "\n", "cpu0 1 2 3 4 5 6 7\n", "intr 1 2 3\ncpu  1 2 3 4\n", "cpu  1 2 3\n",
                           "cpu  1 2 x 4 5 6 7\n", "cpu  1 2 -3 4 5 6 7\n", "cpu  1 2 3 4 99999999999999999999999\n",
                           "cpuX 1 2 3 4\n"}) {
    EXPECT_FALSE(ParseProcStatCpuTimes(text, 100).has_value()) << text;
  }
  EXPECT_FALSE(ParseProcStatCpuTimes(kProcStat, 0).has_value());
}

TEST(SystemTimes, LiveReadingsArePlausibleAndNeverGoBack) {
  ULONGLONG idle1 = 0, kernel1 = 0, user1 = 0;
  ASSERT_EQ(GetSystemTimes(&idle1, &kernel1, &user1), TRUE);
  EXPECT_GT(kernel1 + user1, 0u);
  EXPECT_GE(kernel1, idle1);
  // Some work on several threads, so the counters have a reason to move.
  auto spin = [] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  std::thread a(spin);
  std::thread b(spin);
  a.join();
  b.join();
  ULONGLONG idle2 = 0, kernel2 = 0, user2 = 0;
  ASSERT_EQ(GetSystemTimes(&idle2, &kernel2, &user2), TRUE);
  EXPECT_GE(idle2, idle1);
  EXPECT_GE(kernel2, kernel1);
  EXPECT_GE(user2, user1);
  EXPECT_GE(kernel2, idle2);
  EXPECT_GT(kernel2 + user2, kernel1 + user1);
  // Any of the outputs may be left out.
  EXPECT_EQ(GetSystemTimes(nullptr, nullptr, nullptr), TRUE);
  ULONGLONG userOnly = 0;
  EXPECT_EQ(GetSystemTimes(nullptr, nullptr, &userOnly), TRUE);
  EXPECT_GE(userOnly, user2);
}

TEST(SystemTimes, LoadBetweenTwoReadings) {
  struct Case {
    const char* name;
    CpuTimes before, after;  // idle, kernel (idle included), user
    int load;
  };
  const Case cases[] = {
      {"half busy", {100, 200, 100}, {150, 300, 100}, 50},
      {"a quarter busy since start", {0, 0, 0}, {75, 100, 0}, 25},
      {"200 ticks, 50 idle", {100, 200, 100}, {150, 300, 200}, 75},
      {"all busy", {100, 200, 100}, {100, 250, 150}, 100},
      {"all idle", {100, 200, 100}, {300, 400, 100}, 0},
      {"no time passed", {100, 200, 100}, {100, 200, 100}, 0},
      {"the same reading twice from zero", {0, 0, 0}, {0, 0, 0}, 0},
      // A bad pair never wraps into a huge load.
      {"idle beyond total", {100, 200, 100}, {400, 300, 100}, 0},
      {"idle beyond total since start", {0, 0, 0}, {500, 100, 100}, 0},
      // A total that went down (counters reset, or readings swapped) is no load either.
      {"total went back, idle kept", {100, 300, 200}, {100, 250, 150}, 0},
      {"total and idle went back", {200, 400, 200}, {100, 300, 100}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CpuLoadBetween(c.before, c.after), c.load) << c.name;
}
