#pragma once
// The program's log file read back as UTF-8 text (it is stored as UTF-16LE).
#include <filesystem>
#include <string>

#include "platform/base/Unicode.h"
#include "tests/support/FileBytes.h"

inline std::string ReadLogText(const std::filesystem::path& path) {
  const std::string bytes = ReadFileBytes(path);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(units);
}
