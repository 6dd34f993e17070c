/*
 * A lock held elsewhere makes this a second instance; an unusable one does so only when at least
 * two processes are counted.
 */
#include "ornvis/ui/InstanceRule.h"

InstanceDecision DecideInstance(const InstanceProbe& probe) {
  InstanceDecision d;
  InstanceLockState lock = probe.tryLock();
  if (lock == InstanceLockState::Acquired) return d;
  if (lock == InstanceLockState::Unusable && probe.countProgramProcesses() < 2) return d;
  d.secondInstance = true;
  d.firstWindow = probe.findFirstWindow();
  return d;
}

