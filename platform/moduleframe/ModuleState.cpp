#include "platform/moduleframe/ModuleState.h"

#include <atomic>

#include "platform/com/InprocServer.h"
#include "platform/com/ModuleObjects.h"

namespace {
// Hidden like everything in the frame: every plug-in counts on its own, and the platform library's
// process-wide counter stays in force for the program and the platform's own classes.
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_factories{0};
std::atomic<LONG> g_locks{0};
}  // namespace

// Calls compiled into this plug-in (its own classes, and CUnknown code inlined here) reach these.
void ModuleObjectCreated() { g_objects.fetch_add(1, std::memory_order_relaxed); }
void ModuleObjectDestroyed() { g_objects.fetch_sub(1, std::memory_order_acq_rel); }
LONG ModuleObjectCount() { return g_objects.load(std::memory_order_acquire); }

void ModuleFactoryCreated() { g_factories.fetch_add(1, std::memory_order_relaxed); }
void ModuleFactoryDestroyed() { g_factories.fetch_sub(1, std::memory_order_acq_rel); }

void ModuleLockServer(BOOL fLock) {
  if (fLock) g_locks.fetch_add(1, std::memory_order_relaxed);
  else g_locks.fetch_sub(1, std::memory_order_acq_rel);
}

bool ModuleIsUnused() {
  // A plug-in class built on a platform base class (a filter on CBaseFilter) has its CUnknown constructed
  // inside the platform library, so it is counted there, not here. Until every object knows its module,
  // the library is let go only when the platform counts no object either: never too early.
  return ModuleObjectCount() == 0 && g_factories.load(std::memory_order_acquire) == 0 &&
         g_locks.load(std::memory_order_acquire) <= 0 && PlatformObjectCount() == 0;
}
