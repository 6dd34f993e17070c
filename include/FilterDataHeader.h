#pragma once
// The shared frame section "OrnFilterData" (guarded by the named mutex "OrnFilterMutex"): this 32-byte
// header followed by dataSize bytes of 24-bit B, G, R pixels, bottom row first, rows of width*3 bytes.
#include <cstddef>

#include "platform/base/WinTypes.h"

inline constexpr char kFrameSectionName[] = "OrnFilterData";
inline constexpr char kFrameMutexName[] = "OrnFilterMutex";

struct FilterDataHeader {
  BYTE remapFlag;      // 1: readers unmap their view after this read and map the section again
  BYTE reserved[3];    // zero
  DWORD mapSize;       // 32 + dataSize
  INT interpolation;   // resize code readers use
  INT fps;             // frames per second of the source; 25 when it reports 0
  INT width;
  INT height;
  DWORD dataSize;      // byte count of the pixels
  DWORD framePresent;  // non-zero once the writer has set the section up; readers only compare with 0
};
static_assert(sizeof(FilterDataHeader) == 32);
static_assert(offsetof(FilterDataHeader, mapSize) == 4);
static_assert(offsetof(FilterDataHeader, interpolation) == 8);
static_assert(offsetof(FilterDataHeader, fps) == 12);
static_assert(offsetof(FilterDataHeader, width) == 16);
static_assert(offsetof(FilterDataHeader, height) == 20);
static_assert(offsetof(FilterDataHeader, dataSize) == 24);
static_assert(offsetof(FilterDataHeader, framePresent) == 28);
