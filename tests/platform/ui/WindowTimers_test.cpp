/*
 * Checks window timers, whose ticks reach the recording window only while the test thread pumps
 * its CManualUiLoop. Sleeping without pumping therefore stands for a busy UI thread, and pumping
 * afterwards shows which ticks were still waiting. The loop is created before the window and the
 * timers in each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/WindowMessages.h"
#include "tests/platform/ui/RecordingWindow.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowTimers, TimerTicksOnTheUiThreadUntilKilled) {
  CManualUiLoop loop;
  CRecordingWindow window;
  EXPECT_NE(SetTimer(window.Handle(), 0, 5), 0u) << "timer 0 is a valid timer";
  ASSERT_TRUE(loop.RunUntil([&] { return window.Ticks().size() >= 3; }, 10s));
  EXPECT_TRUE(KillTimer(window.Handle(), 0));
  std::size_t seen = window.Ticks().size();
  // The condition never holds, so this pumps for the full 100 ms, some twenty periods of 5 ms in
  // which a surviving timer would tick.
  loop.RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(window.Ticks().size(), seen);
  for (UINT_PTR id : window.Ticks()) EXPECT_EQ(id, 0u);
  for (auto thread : window.TickThreads()) EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_FALSE(KillTimer(window.Handle(), 0)) << "no such timer any more";
}

TEST(WindowTimers, TickAlreadyQueuedDoesNotRunAfterKillTimer) {
  CManualUiLoop loop;
  CRecordingWindow window;
  SetTimer(window.Handle(), 4, 1);
  std::this_thread::sleep_for(50ms);  // ticks are queued but not run: the loop is not pumped
  KillTimer(window.Handle(), 4);
  loop.RunPending();
  EXPECT_TRUE(window.Ticks().empty());
}

TEST(WindowTimers, TicksDoNotPileUpWhileTheUiThreadIsBusy) {
  CManualUiLoop loop;
  CRecordingWindow window;
  SetTimer(window.Handle(), 1, 1);
  std::this_thread::sleep_for(100ms);  // about a hundred periods without pumping
  loop.RunPending();
  EXPECT_EQ(window.Ticks().size(), 1u);
  KillTimer(window.Handle(), 1);
}

TEST(WindowTimers, TimersOfAWindowAreIndependentAndGoWithTheWindow) {
  CManualUiLoop loop;
  auto window = std::make_unique<CRecordingWindow>();
  SetTimer(window->Handle(), 8, 1);
  // At 100 seconds this timer cannot fire within the 10 s wait, so a tick with id 9 would mean
  // that the two were mixed up.
  SetTimer(window->Handle(), 9, 100000);
  ASSERT_TRUE(loop.RunUntil([&] { return !window->Ticks().empty(); }, 10s));
  for (UINT_PTR id : window->Ticks()) EXPECT_EQ(id, 8u);
  HWND gone = window->Handle();
  window.reset();
  EXPECT_FALSE(KillTimer(gone, 8)) << "unregistering the window stopped its timers";
  EXPECT_EQ(SetTimer(gone, 8, 1), 0u);
}

TEST(WindowTimers, SettingARunningTimerAgainRestartsItWithTheNewPeriod) {
  CManualUiLoop loop;
  CRecordingWindow window;
  SetTimer(window.Handle(), 2, 100000);
  // Had the first period stayed in force, two ticks would take 200 s and the wait below would run
  // out.
  SetTimer(window.Handle(), 2, 1);
  ASSERT_TRUE(loop.RunUntil([&] { return window.Ticks().size() >= 2; }, 10s));
  KillTimer(window.Handle(), 2);
}

}  // namespace
