#include "platform/com/TaskMemory.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(std::size_t cb) {
  // malloc(0) may answer NULL, which callers would take for "out of memory".
  return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb) {
  if (pv == nullptr) return CoTaskMemAlloc(cb);
  // realloc(p, 0) is implementation-defined; the platform frees the block and answers NULL.
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
