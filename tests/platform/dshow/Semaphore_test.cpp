/*
 * Checks a counting semaphore's ceiling, its refusal of bad release counts, and that a release of
 * several lets just that many waiting threads through.
 */
#include "platform/dshow/core/Semaphore.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

TEST(Semaphore, CountsUpToItsCeilingAndNoFurther) {
  CSemaphore semaphore(1, 3);
  LONG previous = -1;
  EXPECT_TRUE(semaphore.Release(2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(semaphore.Release(1, &previous));  // would be 4
  // The refused release still reports the count, unchanged at 3.
  EXPECT_EQ(previous, 3);
  EXPECT_FALSE(semaphore.Release(0));
  EXPECT_FALSE(semaphore.Release(-1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(semaphore.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(semaphore.Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(semaphore.Wait(10), WAIT_TIMEOUT);
}

TEST(Semaphore, AReleaseOfNLetsExactlyNWaitersThrough) {
  CSemaphore semaphore(0, 100);
  std::vector<std::future<DWORD>> waiters;
  for (int i = 0; i < 3; ++i) {
    // It does not matter whether a waiter arrives before or after the release, because unused
    // counts are kept; the 20 s limit turns a lost wake-up into a failure.
    waiters.push_back(std::async(std::launch::async, [&semaphore] { return semaphore.Wait(20000); }));
  }
  ASSERT_TRUE(semaphore.Release(3));
  for (auto& waiter : waiters) EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  EXPECT_EQ(semaphore.Wait(0), WAIT_TIMEOUT);  // nothing left over
}
