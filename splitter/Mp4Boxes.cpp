/*
 * Reads box headers through a caller's read function and steps from one sibling to the next by box
 * size. Payloads are not read, so a search costs one or two small reads per box.
 */
#include "splitter/Mp4Boxes.h"

#include <cstring>

bool Mp4Box::Is(const char* fourcc) const { return std::memcmp(type, fourcc, 4) == 0; }

Mp4ReadAt Mp4MemoryReader(const void* data, std::size_t size, std::uint64_t base) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return [bytes, size, base](std::uint64_t at, void* buffer, std::size_t length) {
    // Written as subtractions so that huge values cannot wrap. With base 100 and size 10, a read
    // of 3 bytes at 108 fails, since 3 > 10 - 8.
    if (at < base || at - base > size || length > size - (at - base)) return false;
    if (length > 0) std::memcpy(buffer, bytes + (at - base), length);
    return true;
  };
}

std::uint64_t ReadBigEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

bool ReadMp4Box(const Mp4ReadAt& read, std::uint64_t at, std::uint64_t end, Mp4Box* box, bool clip) {
  unsigned char head[16];
  if (at > end || end - at < 8 || !read(at, head, 8)) return false;
  box->start = at;
  box->size = ReadBigEndian(head, 4);
  std::memcpy(box->type, head + 4, 4);
  box->header = 8;
  if (box->size == 1) {
    if (end - at < 16 || !read(at + 8, head + 8, 8)) return false;
    box->size = ReadBigEndian(head + 8, 8);
    box->header = 16;
  } else if (box->size == 0) {
    box->size = end - at;  // runs to the end of its parent
  }
  if (clip && box->size > end - at) box->size = end - at;
  return box->size >= box->header && box->size <= end - at;
}

bool FindMp4Child(const Mp4ReadAt& read, std::uint64_t from, std::uint64_t end, const char* type, Mp4Box* found) {
  // An accepted box is at least its header long, so each step moves on by 8 bytes or more. On
  // failure `found` may hold the last box read.
  for (std::uint64_t at = from; ReadMp4Box(read, at, end, found); at += found->size)
    if (found->Is(type)) return true;
  return false;
}
