#include "splitter/Mp4Fragments.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

struct Box {
  std::uint64_t start = 0;
  std::uint64_t size = 0;  // whole box, header included
  char type[5] = {};
};

std::uint64_t BigEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The box at `at`; false at the end of [.., end) or for a box that claims less than its own header.
bool ReadBox(std::ifstream& in, std::uint64_t at, std::uint64_t end, Box* box) {
  unsigned char head[16];
  if (end - at < 8) return false;
  in.seekg(static_cast<std::streamoff>(at));
  if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
  box->start = at;
  box->size = BigEndian(head, 4);
  std::memcpy(box->type, head + 4, 4);
  std::uint64_t header = 8;
  if (box->size == 1) {
    if (!in.read(reinterpret_cast<char*>(head + 8), 8)) return false;
    box->size = BigEndian(head + 8, 8);
    header = 16;
  } else if (box->size == 0) {
    box->size = end - at;  // runs to the end of its parent
  }
  return box->size >= header && box->size <= end - at;
}

bool FindChild(std::ifstream& in, std::uint64_t from, std::uint64_t end, const char* type, Box* found) {
  for (std::uint64_t at = from; ReadBox(in, at, end, found); at += found->size)
    if (std::memcmp(found->type, type, 4) == 0) return true;
  return false;
}

}  // namespace

bool Mp4FileIsFragmented(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  Box moov, mvex;
  if (!FindChild(in, 0, fileSize, "moov", &moov)) return false;
  return FindChild(in, moov.start + 8, moov.start + moov.size, "mvex", &mvex);
}
