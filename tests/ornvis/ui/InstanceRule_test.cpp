/*
 * Checks how a starting program decides whether it is the first instance. DecideInstance is fed
 * fake answers for the lock, the process count and the first window, and CInstanceLock is then
 * tried for real with two holders in one process.
 */
#include "ornvis/ui/InstanceRule.h"

#include <gtest/gtest.h>

#include "ornvis/ui/InstanceLock.h"

namespace {

HWND Window(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(n)); }

TEST(InstanceRule, Decisions) {
  struct Case {
    const char* name;
    InstanceLockState lock;
    int processes;
    HWND first;
    bool second;
  } cases[] = {
      {"lock taken: first instance, whatever the process count", InstanceLockState::Acquired, 2, Window(5), false},
      {"lock held elsewhere, window found: restore it", InstanceLockState::HeldElsewhere, 1, Window(5), true},
      {"lock held elsewhere (another user), no window: report", InstanceLockState::HeldElsewhere, 2, nullptr, true},
      {"no lock file, one process: first instance", InstanceLockState::Unusable, 1, Window(5), false},
      {"no lock file, two processes: second instance", InstanceLockState::Unusable, 2, Window(5), true},
  };
  for (const Case& c : cases) {
    InstanceProbe probe;
    probe.tryLock = [&] { return c.lock; };
    probe.countProgramProcesses = [&] { return c.processes; };
    probe.findFirstWindow = [&] { return c.first; };
    InstanceDecision d = DecideInstance(probe);
    EXPECT_EQ(d.secondInstance, c.second) << c.name;
    // A first instance reports no window even where the probe would find one, as in the first case
    // with Window(5).
    EXPECT_EQ(d.firstWindow, c.second ? c.first : nullptr) << c.name;
  }
}

TEST(InstanceLock, OneHolderAtATimeAndFreedWithItsHolder) {
  auto first = std::make_unique<CInstanceLock>();
  ASSERT_EQ(first->TryAcquire(), InstanceLockState::Acquired);
  EXPECT_EQ(first->TryAcquire(), InstanceLockState::Acquired) << "asking again keeps it";
  CInstanceLock second;
  // Both objects live in this process, so the lock has to exclude per object, not per process.
  EXPECT_EQ(second.TryAcquire(), InstanceLockState::HeldElsewhere);
  first.reset();
  EXPECT_EQ(second.TryAcquire(), InstanceLockState::Acquired);
}

}  // namespace
