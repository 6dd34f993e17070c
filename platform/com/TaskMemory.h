#pragma once
// Task memory: the one allocator that every module shares. A block from CoTaskMemAlloc in one plug-in may be
// freed by CoTaskMemFree in the program or another plug-in (media-type format blocks, BSTRs and strings
// handed out by interfaces), so the functions live in the platform library and sit on malloc.
#include <cstddef>

#include "platform/base/WinTypes.h"

// Never returns the same pointer for two live blocks; a zero-byte request still yields a block.
// NULL when memory runs out.
LPVOID CoTaskMemAlloc(std::size_t cb);
// NULL pv allocates; cb 0 with a block frees it and returns NULL. On failure the old block is untouched
// and NULL is returned.
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb);
// NULL is allowed.
void CoTaskMemFree(LPVOID pv);
