#include "ornvis/engine/CpuLoading.h"

#include <gtest/gtest.h>

namespace {
TEST(CpuLoading, LoadBetweenTwoReadings) {
  struct Case {
    CpuTimes previous;
    CpuTimes now;
    int expected;
  };
  // Kernel time includes idle: busy = kernel + user - idle.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0},              // the same reading twice: no time passed
      {{100, 200, 50}, {100, 200, 50}, 0},     // the same clock tick
      {{0, 0, 0}, {75, 100, 0}, 25},           // a quarter busy since start
      {{100, 200, 100}, {150, 300, 200}, 75},  // 200 ticks, 50 idle
      {{100, 200, 100}, {300, 400, 100}, 0},   // all idle
      {{0, 0, 0}, {500, 100, 100}, 0},         // idle beyond the total never wraps into a huge load
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CpuLoadBetween(c.previous, c.now), c.expected)
        << c.now.idle << " " << c.now.kernel << " " << c.now.user;
  }
}

TEST(CpuLoading, MachineReadingIsAPercentage) {
  GetCpuLoading();
  int load = GetCpuLoading();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
}
}  // namespace
