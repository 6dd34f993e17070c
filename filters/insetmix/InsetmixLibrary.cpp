#include "filters/insetmix/InsetmixLibrary.h"

#include "filters/insetmix/InsetmixTransform.h"
#include "filters/insetmix/LiveInsetmix.h"

void InsetmixLibraryHook(BOOL bLoading, const CLSID* /*rclsid*/) {
  // A freshly loaded library has recorded nothing yet; only the unload finds a mixer left over.
  if (bLoading) return;
  // Taken out of the record before it is destroyed: its destructor then finds nothing of its own to clear.
  delete TakeLiveInsetmix();
}
