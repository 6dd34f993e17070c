#include "filters/insetmix/InsetmixLibrary.h"

#include "filters/insetmix/InsetmixTransform.h"
#include "filters/insetmix/LiveInsetmix.h"
#include "platform/base/ProcessExit.h"

void InsetmixLibraryHook(BOOL bLoading, const CLSID* /*rclsid*/) {
  // A freshly loaded library has recorded nothing yet; only the unload finds a mixer left over. Loaded while
  // the program runs, it can tell a later unload from the process ending.
  if (bLoading) {
    WatchProcessExit();
    return;
  }
  // At exit the mixer is left alone: a streaming thread may still run through it, and the platform's own
  // objects may be gone already.
  if (ProcessIsExiting()) return;
  // Taken out of the record before it is destroyed: its destructor then finds nothing of its own to clear.
  delete TakeLiveInsetmix();
}
