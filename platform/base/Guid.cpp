/*
 * Writes and reads the braced text form of a GUID. Both directions rely on fixed character
 * positions, so the reader checks length, braces and dashes before it cuts out the hex fields.
 */
#include "platform/base/Guid.h"

#include <cstdio>

std::string GuidToString(REFGUID g) {
  char buf[40];
  // The text is 38 characters plus the terminating NUL, which fits the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {
bool ParseHex(std::string_view s, std::uint64_t& out) {
  out = 0;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // Can't overflow here, as callers pass at most 8 digits and the total holds 16.
    out = out * 16 + static_cast<std::uint64_t>(v);
  }
  return true;
}
}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string_view s = text.substr(1, 36);
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
  GUID g{};
  std::uint64_t v;
  if (!ParseHex(s.substr(0, 8), v)) return std::nullopt;
  g.Data1 = static_cast<DWORD>(v);
  if (!ParseHex(s.substr(9, 4), v)) return std::nullopt;
  g.Data2 = static_cast<WORD>(v);
  if (!ParseHex(s.substr(14, 4), v)) return std::nullopt;
  g.Data3 = static_cast<WORD>(v);
  // Offsets within the 36 characters between the braces; the step from 21 to 24 skips the dash at
  // 23.
  const std::size_t starts[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ParseHex(s.substr(starts[i], 2), v)) return std::nullopt;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  return g;
}
