#include "platform/moduleframe/ModuleState.h"

#include <atomic>

#include "platform/com/ModuleObjects.h"

namespace {
// Hidden like everything in the frame: every plug-in counts on its own.
std::atomic<LONG> g_factories{0};
std::atomic<LONG> g_locks{0};
}  // namespace

void ModuleFactoryCreated() { g_factories.fetch_add(1, std::memory_order_relaxed); }
void ModuleFactoryDestroyed() { g_factories.fetch_sub(1, std::memory_order_acq_rel); }

void ModuleLockServer(BOOL fLock) {
  if (fLock) g_locks.fetch_add(1, std::memory_order_relaxed);
  else g_locks.fetch_sub(1, std::memory_order_acq_rel);
}

bool ModuleIsUnused() {
  // This function's own address names the module: objects of classes defined in this plug-in count here,
  // those of the program and of other plug-ins do not.
  return CountLiveObjectsInModule(reinterpret_cast<const void*>(&ModuleIsUnused)) == 0 &&
         g_factories.load(std::memory_order_acquire) == 0 && g_locks.load(std::memory_order_acquire) <= 0;
}
