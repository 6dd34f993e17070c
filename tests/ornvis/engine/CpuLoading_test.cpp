#include "ornvis/engine/CpuLoading.h"

#include <gtest/gtest.h>

namespace {
TEST(CpuLoading, MachineReadingIsAPercentage) {
  GetCpuLoading();
  int load = GetCpuLoading();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
}
}  // namespace
