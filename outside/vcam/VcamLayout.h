#pragma once
// The device's shared state: one shm object holding a header, a table of slot headers and one frame slot
// per standard frame size. The program's camera feed, the launcher service and the command-line client all
// map it, so every size and offset is fixed here and checked at compile time.
//
//   0      VcamHeader (384 bytes)
//   512    VcamSlotHeader[18] (64 bytes each)
//   4096   pixels of row 0, then each following row, every slot starting on a 4096-byte boundary
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "include/StandardFrameSizes.h"

inline constexpr std::uint32_t kVcamMagic = 0x4D43564Fu;  // "OVCM" in memory order
inline constexpr std::uint32_t kVcamVersion = 1;
inline constexpr std::size_t kVcamNameCapacity = 256;  // bytes of the friendly name, NUL included
inline constexpr char kVcamDefaultName[] = "Ornvis Video Driver";

struct VcamHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint64_t totalSize;
  std::atomic<std::uint32_t> requestedMask;  // bits of StandardFrameSizes the camera's clients want
  std::atomic<std::int32_t> runRequest;      // non-zero: a client asks for the main program to run
  std::atomic<std::uint32_t> removed;        // set by destroy, so processes still mapping it stop using it
  std::uint32_t reserved0;
  pthread_mutex_t nameLock;  // robust, process-shared; guards name
  std::uint8_t reserved1[128 - 32 - sizeof(pthread_mutex_t)];
  char name[kVcamNameCapacity];  // friendly name, UTF-8, NUL-terminated
};

struct VcamSlotHeader {
  pthread_mutex_t lock;                   // robust, process-shared; guards the slot's pixels
  std::atomic<std::uint64_t> frameCount;  // frames written into the slot since the device was created
  std::int32_t width;                     // informational: readers use the compiled table
  std::int32_t height;
  std::uint64_t dataOffset;
};

static_assert(std::is_standard_layout_v<VcamHeader> && std::is_standard_layout_v<VcamSlotHeader>);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
              "atomics in shared memory must not hide a process-local lock");
static_assert(sizeof(pthread_mutex_t) == 40);
static_assert(offsetof(VcamHeader, totalSize) == 8);
static_assert(offsetof(VcamHeader, requestedMask) == 16);
static_assert(offsetof(VcamHeader, runRequest) == 20);
static_assert(offsetof(VcamHeader, removed) == 24);
static_assert(offsetof(VcamHeader, nameLock) == 32);
static_assert(offsetof(VcamHeader, name) == 128);
static_assert(sizeof(VcamHeader) == 384);
static_assert(offsetof(VcamSlotHeader, frameCount) == 40);
static_assert(offsetof(VcamSlotHeader, width) == 48);
static_assert(offsetof(VcamSlotHeader, dataOffset) == 56);
static_assert(sizeof(VcamSlotHeader) == 64);

inline constexpr std::size_t kVcamSlotTableOffset = 512;
inline constexpr std::size_t kVcamPage = 4096;
static_assert(kVcamSlotTableOffset >= sizeof(VcamHeader));
static_assert(kVcamSlotTableOffset + kStandardFrameSizeCount * sizeof(VcamSlotHeader) <= kVcamPage);

constexpr std::size_t VcamFrameBytes(int row) {
  return static_cast<std::size_t>(StandardFrameSizes[row].width) * StandardFrameSizes[row].height * 3;
}

constexpr std::size_t VcamDataOffset(int row) {
  std::size_t offset = kVcamPage;
  for (int i = 0; i < row; ++i) offset += (VcamFrameBytes(i) + kVcamPage - 1) / kVcamPage * kVcamPage;
  return offset;
}

inline constexpr std::size_t kVcamTotalSize = VcamDataOffset(kStandardFrameSizeCount);
static_assert(VcamDataOffset(0) == 4096);
static_assert(VcamDataOffset(1) == 4096 + 176128);  // 320x180x3 = 172800 bytes, rounded up to pages
static_assert(VcamDataOffset(6) == 2326528);
static_assert(kVcamTotalSize == 53506048);

// The StandardFrameSizes row of a size; -1 for a size that is not in the table.
constexpr int VcamRowOf(int width, int height) {
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    if (StandardFrameSizes[row].width == width && StandardFrameSizes[row].height == height) return row;
  }
  return -1;
}
