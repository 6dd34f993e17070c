/*
 * Checks the reference clock through its COM interface: the time it reports, one-shot and periodic
 * advises, cancelling, refused arguments and release with work pending. The tests get a clock from
 * NewClock, read it with Now, and let an event or semaphore show whether an advise fired. Timing
 * checks are lower bounds or orderings, because a loaded machine may signal late but must not
 * signal early. The events and semaphores are locals that outlive the final Release of the clock.
 */
#include "platform/dshow/core/SystemClock.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/dshow/core/AMEvent.h"
#include "platform/dshow/core/Semaphore.h"

namespace {

constexpr DWORD kHangMs = 20000;                   // only for "does not hang" bounds
constexpr REFERENCE_TIME kMillisecond = 10'000;    // in 100 ns units

// The reference that NonDelegatingQueryInterface adds passes to the caller, whose single Release
// at the end of the test balances it.
IReferenceClock* NewClock() {
  HRESULT hr = E_FAIL;
  CUnknown* object = CSystemClock::CreateInstance(nullptr, &hr);
  IReferenceClock* clock = nullptr;
  object->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock));
  return clock;
}

REFERENCE_TIME Now(IReferenceClock* clock) {
  REFERENCE_TIME now = 0;
  EXPECT_EQ(clock->GetTime(&now), S_OK);
  return now;
}

}  // namespace

TEST(SystemClock, TimeIsTheMonotonicClockInHundredsOfNanoseconds) {
  IReferenceClock* clock = NewClock();
  timespec before{}, after{};
  // The two readings bracket t1, so it must lie between them. Seconds count 10,000,000 units and
  // nanoseconds are divided by 100: 2 s and 500 ns become 20,000,005.
  clock_gettime(CLOCK_MONOTONIC, &before);
  const REFERENCE_TIME t1 = Now(clock);
  clock_gettime(CLOCK_MONOTONIC, &after);
  const REFERENCE_TIME t2 = Now(clock);
  EXPECT_GE(t1, before.tv_sec * 10'000'000LL + before.tv_nsec / 100);
  EXPECT_LE(t1, after.tv_sec * 10'000'000LL + after.tv_nsec / 100);
  EXPECT_LE(t1, t2);
  EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
  clock->Release();
}

TEST(SystemClock, AdviseTimeSignalsTheEventNoEarlierThanTheTimeAsked) {
  IReferenceClock* clock = NewClock();
  CAMEvent event;
  const REFERENCE_TIME base = Now(clock);
  // The advise is due at the sum of both arguments, here base plus 300,000 units.
  const REFERENCE_TIME streamTime = 30 * kMillisecond;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdviseTime(base, streamTime, event.Handle(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  ASSERT_TRUE(event.Wait(kHangMs));
  EXPECT_GE(Now(clock), base + streamTime);
  // A one-shot advise is gone once it fired.
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
  clock->Release();
}

TEST(SystemClock, AnAdviseAlreadyDueFiresAtOnce) {
  IReferenceClock* clock = NewClock();
  CAMEvent event;
  DWORD_PTR cookie = 0;
  // Due 10,000,000 units, or one second, in the past.
  ASSERT_EQ(clock->AdviseTime(Now(clock) - 1000 * kMillisecond, 0, event.Handle(), &cookie), S_OK);
  EXPECT_TRUE(event.Wait(kHangMs));
  clock->Release();
}

TEST(SystemClock, UnadviseCancelsAPendingAdvise) {
  IReferenceClock* clock = NewClock();
  CAMEvent cancelled, later;
  DWORD_PTR first = 0, second = 0;
  const REFERENCE_TIME now = Now(clock);
  // Far enough ahead that a slow or loaded machine still cancels it before it is due.
  ASSERT_EQ(clock->AdviseTime(now, 500 * kMillisecond, cancelled.Handle(), &first), S_OK);
  // Both advises count from the same reading, so this one is due 200 ms after the first and serves
  // as the timer for the check below.
  ASSERT_EQ(clock->AdviseTime(now, 700 * kMillisecond, later.Handle(), &second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(clock->Unadvise(first), S_OK);
  EXPECT_EQ(clock->Unadvise(first), S_FALSE);
  // The later advise fires; by then the cancelled one would have fired too, had it not been cancelled.
  ASSERT_TRUE(later.Wait(kHangMs));
  EXPECT_FALSE(cancelled.Check());
  clock->Release();
}

TEST(SystemClock, AdvisePeriodicReleasesTheSemaphoreEveryPeriodUntilUnadvised) {
  IReferenceClock* clock = NewClock();
  // The high maximum leaves room for a slow test: at one release per 5 ms, 1000 of them take five
  // seconds, and a full semaphore would refuse more.
  CSemaphore semaphore(0, 1000);
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME start = Now(clock);
  ASSERT_EQ(clock->AdvisePeriodic(start, 5 * kMillisecond, semaphore.Handle(), &cookie), S_OK);
  for (int period = 0; period < 4; ++period) ASSERT_EQ(semaphore.Wait(kHangMs), WAIT_OBJECT_0);
  // Four releases need at least three whole periods after the start.
  EXPECT_GE(Now(clock), start + 15 * kMillisecond);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
  clock->Release();
}

TEST(SystemClock, RefusesAdvisesItCouldNotKeep) {
  IReferenceClock* clock = NewClock();
  CAMEvent event;
  CSemaphore semaphore(0, 10);
  // Starts non-zero so that the check for 0 below proves the refused call cleared it.
  DWORD_PTR cookie = 99;
  EXPECT_EQ(clock->AdviseTime(1, 1, event.Handle(), nullptr), E_POINTER);
  EXPECT_EQ(clock->AdviseTime(1, 1, 0, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  // The due time is judged by the sum: this one gives 0, the next gives -3, and the third leaves
  // the 64-bit range.
  EXPECT_EQ(clock->AdviseTime(0, 0, event.Handle(), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdviseTime(-5, 2, event.Handle(), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdviseTime(INT64_MAX, 1, event.Handle(), &cookie), E_INVALIDARG);  // overflows
  // A period must be positive. The call with start -1 has a valid period, so there the start alone
  // is refused.
  EXPECT_EQ(clock->AdvisePeriodic(1, 0, semaphore.Handle(), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(1, -1, semaphore.Handle(), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(-1, 10, semaphore.Handle(), &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(1, 10, 0, &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(1, 10, semaphore.Handle(), nullptr), E_POINTER);
  clock->Release();
}

TEST(SystemClock, ReleasingTheClockWithAdvisesPendingEndsItsThread) {
  IReferenceClock* clock = NewClock();
  CAMEvent event;
  DWORD_PTR cookie = 0;
  // One hour is 3,600,000 ms, or 36,000,000,000 units.
  ASSERT_EQ(clock->AdviseTime(Now(clock), 3600 * 1000 * kMillisecond, event.Handle(), &cookie), S_OK);
  clock->Release();  // must not wait an hour, nor leave a thread touching a deleted clock
  // Release drops the pending advise instead of firing it early.
  EXPECT_FALSE(event.Check());
}
