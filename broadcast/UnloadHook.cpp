#include "broadcast/UnloadHook.h"

#include <atomic>

#include "broadcast/IntakeQueues.h"
#include "broadcast/Pipeline.h"
#include "broadcast/Session.h"

namespace {
// Trivially destroyed, so that it can still be read by the last of the hooks below.
std::atomic<bool> g_sessionEnded{false};

// The hooks run in an order that depends on how the library goes: an unload runs the library's unload
// function first, then the static destructors (the exit hook among them); the process's exit runs the static
// destructors first (the exit hook, armed after the others were built, before them) and the unload function
// last. Whichever comes first ends the session; the later one finds nothing to do.
void EndSessionOnce(bool freeStorage) {
  if (g_sessionEnded.exchange(true)) return;
  const bool noThreadLeft = AbortSession();
  // At the exit the storage is left as it is: an encoder thread let go may still hold it, and the memory
  // goes with the process.
  if (!freeStorage || !noThreadLeft) return;
  DestroyPipeline();
  DestroyIntakeQueues();
}

struct ExitHook {
  ~ExitHook() { EndSessionOnce(false); }
};
}  // namespace

void ArmExitHook() { static ExitHook hook; }

void EndSessionAtUnload() { EndSessionOnce(true); }
