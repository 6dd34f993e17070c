#include "platform/base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(Event, AutoResetIsConsumedByOneWait) {
  CEvent event(false, true);
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  event.Set();
  event.Set();  // Setting twice does not count twice.
  EXPECT_TRUE(event.Check());
  EXPECT_FALSE(event.Check());
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  CEvent event(true, false);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  event.Set();
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(10), WAIT_OBJECT_0);
  EXPECT_TRUE(event.Check());
  event.Reset();
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

TEST(Event, TimedWaitOnAnUnsignalledEventTimesOut) {
  CEvent event(false, false);
  EXPECT_EQ(event.Wait(30), WAIT_TIMEOUT);
}

TEST(Event, HandsOffBetweenTwoThreads) {
  // A ping-pong: each side waits for the other's auto-reset event, so every round needs a real wake-up.
  CEvent ping(false, false);
  CEvent pong(false, false);
  constexpr int kRounds = 200;
  std::atomic<int> answered{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ping.Wait(INFINITE) != WAIT_OBJECT_0) return;
      answered.fetch_add(1);
      pong.Set();
    }
  });
  int received = 0;
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    // A generous bound: only to fail instead of hanging if a wake-up were lost.
    if (pong.Wait(30000) != WAIT_OBJECT_0) break;
    ++received;
  }
  other.join();
  EXPECT_EQ(received, kRounds);
  EXPECT_EQ(answered.load(), kRounds);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  CEvent gate(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (gate.Wait(30000) == WAIT_OBJECT_0) released.fetch_add(1);
    });
  }
  gate.Set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  CEvent event(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(30000) == WAIT_OBJECT_0) released.fetch_add(1);
    });
  }
  // Each Set lets exactly one waiter through; wait until it has before setting again.
  for (int i = 1; i <= 3; ++i) {
    event.Set();
    for (int spin = 0; released.load() < i && spin < 30000; ++spin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(released.load(), i);
  }
  for (std::thread& t : waiters) t.join();
}
