#pragma once
// The library's load/unload hook: a mixer still recorded as live when the library goes away is destroyed
// with it, since its code and its record vanish with the library.
#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"

void InsetmixLibraryHook(BOOL bLoading, const CLSID* rclsid);
