/*
 * Checks the bitrate average, the stop on a low frame rate and the CPU reports by calling Bitrate
 * directly. The fixture puts recording functions into the global callback slots and a settable
 * number in place of the CPU reading. Each test then compares return values and what the callbacks
 * collected.
 */
#include "broadcast/Bitrate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/CpuLoading.h"

namespace {
struct Calls {
  std::vector<int> bitrate;
  std::vector<int> cpu;
  std::vector<std::string> log;
};
Calls* g_calls = nullptr;
int g_fakeLoad = 0;

void OnBitrate(void*, int value) { g_calls->bitrate.push_back(value); }
void OnCpu(void*, int value) { g_calls->cpu.push_back(value); }
void OnLog(void*, const char* text) { g_calls->log.emplace_back(text); }
int FakeLoad() { return g_fakeLoad; }

class BitrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks ignore their first argument, so they reach the running test's record only
    // through this pointer.
    g_calls = &calls;
    g_SetOutputBitrateIndicator = OnBitrate;
    g_BigCPULoadingIndicator = OnCpu;
    g_CallbackLog = OnLog;
    g_flagStart = true;
    g_BroadcastParameters.iFPS = 25;
    SetCpuLoadingSource(FakeLoad);
    g_fakeLoad = 10;
  }
  void TearDown() override { SetCpuLoadingSource(nullptr); }

  Calls calls;
  Bitrate bitrate;
};

TEST_F(BitrateTest, TenPeriodsGiveTheAverageInKbits) {
  // Nine calls return 1 and the tenth, which completes the average, returns 0. 327680 * 8 is
  // 2621440 bits, and 2621440 / 1024 gives 2560.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bitrate.SetOutputBitrate(327680), 1);
  EXPECT_EQ(bitrate.SetOutputBitrate(327680), 0);
  EXPECT_EQ(calls.bitrate, std::vector<int>{2560});
  EXPECT_EQ(bitrate.m_nMaxBitrate, 2621440);
}

// Blocks of ten periods at 25 fps: three in a row below 20 % stop the broadcast; 20 % resets the count.
TEST_F(BitrateTest, LowFrameRateStopsOnlyAfterThreeBlocksInARow) {
  struct Case {
    const char* name;
    std::vector<int> blocks;
    bool stops;
  };
  const Case cases[] = {
      {"4,4,4", {4, 4, 4}, true},
      {"4,5,4", {4, 5, 4}, false},
      {"4,25,4,4", {4, 25, 4, 4}, true},  // a full-rate block leaves the count alone
  };
  for (const Case& c : cases) {
    Bitrate fresh;
    bool stopped = false;
    // Only the last call's result is kept. At 25 fps a block of 4 is 16 %, and 5 is exactly 20 %.
    for (int block : c.blocks)
      for (int i = 0; i < 10; ++i) stopped = fresh.CheckOutputFPS(block);
    EXPECT_EQ(stopped, c.stops) << c.name;
  }
}

TEST_F(BitrateTest, StoppingExplainsTheBandwidthOrReportsTheCpu) {
  g_nWidth = 1280;
  g_nHeight = 720;
  g_BroadcastParameters.iFPS = 30;
  // Thirty calls make three blocks at 1 of 30 fps, about 3 %.
  for (int i = 0; i < 30; ++i) bitrate.CheckOutputFPS(1);
  ASSERT_EQ(calls.log.size(), 1u);
  EXPECT_NE(calls.log[0].find("Broadcast with 1280x720 (must be 4021Kbps)"), std::string::npos) << calls.log[0];
  EXPECT_TRUE(calls.cpu.empty());

  g_fakeLoad = 95;
  Bitrate busy;
  for (int i = 0; i < 30; ++i) busy.CheckOutputFPS(1);
  EXPECT_EQ(calls.cpu, std::vector<int>{95});
  EXPECT_EQ(calls.log.size(), 1u);
}

TEST_F(BitrateTest, SaturatedCpuIsReportedFromTheSecondReadingOn) {
  g_fakeLoad = 100;
  bitrate.CheckCpu();
  EXPECT_TRUE(calls.cpu.empty());
  bitrate.CheckCpu();
  bitrate.CheckCpu();
  EXPECT_EQ(calls.cpu, (std::vector<int>{100, 100}));
  // 99 breaks the run, so the next 100 counts as a first reading again and adds no report.
  g_fakeLoad = 99;
  bitrate.CheckCpu();
  g_fakeLoad = 100;
  bitrate.CheckCpu();
  EXPECT_EQ(calls.cpu.size(), 2u);
}
}  // namespace
