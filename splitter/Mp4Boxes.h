#pragma once
// Walking the boxes of an MP4/MOV file from its own bytes, for the few facts the library's reader keeps to
// itself or finds out too late. Every size is checked against its parent, so a box never reaches outside it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads `length` bytes of the file at `at`; false when they are not all there.
using Mp4ReadAt = std::function<bool(std::uint64_t at, void* buffer, std::size_t length)>;

struct Mp4Box {
  std::uint64_t start = 0;
  std::uint64_t size = 0;    // whole box, header included
  std::uint64_t header = 8;  // 16 with a 64-bit size
  char type[5] = {};
  std::uint64_t PayloadStart() const { return start + header; }
  std::uint64_t End() const { return start + size; }
  bool Is(const char* fourcc) const;
};

// Reads bytes held in memory, the first of them at position `base`; valid while they live.
Mp4ReadAt Mp4MemoryReader(const void* data, std::size_t size, std::uint64_t base);

std::uint64_t ReadBigEndian(const unsigned char* p, int bytes);
// The box at `at`; false at the end of [.., end) or for a box that claims less than its own header, and for
// one that claims more than its parent holds unless `clip` cuts it at the parent's end (as a reader that
// takes what is there sees a cut file).
bool ReadMp4Box(const Mp4ReadAt& read, std::uint64_t at, std::uint64_t end, Mp4Box* box, bool clip = false);
// The first child of that type in [from, end).
bool FindMp4Child(const Mp4ReadAt& read, std::uint64_t from, std::uint64_t end, const char* type, Mp4Box* found);
