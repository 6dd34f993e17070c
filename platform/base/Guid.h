/*
 * Defines the GUID value type with byte-wise comparison, and builds constants from text during
 * compilation. MakeGuid cuts the literal at fixed offsets and passes each piece through Hex and
 * HexValue; a malformed literal stops the build instead of yielding a wrong id. Text known only at
 * run time goes through GuidFromString, which reports failure by nullopt.
 */
#pragma once
// GUIDs with their platform layout, compile-time literals, and the "{...}" text form.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
// The fields add up to 4 + 2 + 2 + 8 = 16 bytes, so this also proves there is no padding that
// memcmp could trip over.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
// A consistent order for sorted containers, but by bytes in memory: on a little-endian machine it
// doesn't follow the numeric order of Data1.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace guid_detail {
// Reaching the throw during constant evaluation is a compile error.
constexpr int HexValue(char c) {
  return (c >= '0' && c <= '9') ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : throw "bad hex digit in GUID literal";
}
constexpr std::uint64_t Hex(std::string_view s) {
  std::uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<std::uint64_t>(HexValue(c));
  return v;
}
}  // namespace guid_detail

// MakeGuid("508A9122-3B99-4D4E-8BB2-FEF137C04E7F"), without braces; evaluated at compile time.
consteval GUID MakeGuid(std::string_view s) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID literal";
  GUID g{};
  g.Data1 = static_cast<DWORD>(guid_detail::Hex(s.substr(0, 8)));
  g.Data2 = static_cast<WORD>(guid_detail::Hex(s.substr(9, 4)));
  g.Data3 = static_cast<WORD>(guid_detail::Hex(s.substr(14, 4)));
  g.Data4[0] = static_cast<BYTE>(guid_detail::Hex(s.substr(19, 2)));
  g.Data4[1] = static_cast<BYTE>(guid_detail::Hex(s.substr(21, 2)));
  // Covers the last 12 digits: i = 0 reads offset 24 and i = 5 reads offset 34.
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(guid_detail::Hex(s.substr(24 + 2 * i, 2)));
  return g;
}

// "{508A9122-3B99-4D4E-8BB2-FEF137C04E7F}" (upper case, with braces).
std::string GuidToString(REFGUID g);
// Accepts the braced form in either case; nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);
