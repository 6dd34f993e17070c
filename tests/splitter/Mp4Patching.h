#pragma once
// Rewriting fields of a small real MP4 file's boxes, to make files whose tables say what no real file says.
#include <cstdint>
#include <string>
#include <vector>

// The offset of the first box of that type (its size field); bytes.size() when there is none.
inline std::size_t FindBox(const std::vector<std::uint8_t>& bytes, const char* type) {
  for (std::size_t at = 4; at + 4 <= bytes.size(); ++at)
    if (std::string(reinterpret_cast<const char*>(&bytes[at]), 4) == type) return at - 4;
  return bytes.size();
}

// Writes a 32-bit big-endian value `offset` bytes into the first box of that type; false without one.
inline bool PatchBox(std::vector<std::uint8_t>* bytes, const char* type, std::size_t offset, std::uint32_t value) {
  const std::size_t at = FindBox(*bytes, type);
  if (at + offset + 4 > bytes->size()) return false;
  for (int i = 0; i < 4; ++i) (*bytes)[at + offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return true;
}
