#pragma once
// The single-instance rule of the program's start-up. The first instance holds the primary-instance lock
// for its whole life; a later one finds the first instance's window and asks it to come forward, then
// ends. Taking a lock decides atomically, so two programs started at the same moment leave exactly one
// running (counting processes alone would let each see the other and both end).
#include <functional>
#include <string>

#include "platform/ui/WindowMessages.h"

enum class InstanceLockState {
  Acquired,       // this process is the first instance
  HeldElsewhere,  // another process (of any user) is
  Unusable,       // no lock file could be opened: the process count decides
};

struct InstanceProbe {
  std::function<InstanceLockState()> tryLock;
  std::function<int()> countProgramProcesses;  // processes named like the program, this one included
  std::function<HWND()> findFirstWindow;       // the window titled "Ornvis" that is not ours
};

struct InstanceDecision {
  bool secondInstance = false;
  HWND firstWindow = nullptr;  // for a second instance: where WM_RESTORE_INSTANCE goes (null: not found)
};

InstanceDecision DecideInstance(const InstanceProbe& probe);
