#pragma once
// The "LNG" text format: UTF-16 lines "key=value" ended by CR LF (or, inside a line, by the four
// characters \r\n written out), up to a line "END_OF_RESOURCE".
#include <map>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

// Key -> text, both UTF-8.
using LanguageStringMap = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxLanguageKey = 511;     // characters kept of a longer key
inline constexpr std::size_t kMaxLanguageValue = 4095;  // characters kept of a longer value

// Adds the entries of text to strings (a later entry of a key replaces an earlier one).
// S_OK; E_INVALIDARG for a null text; E_FAIL at the first empty key or value (the entries before it
// stay). A text without "END_OF_RESOURCE" adds nothing and gives S_OK. The byte-order mark at the start
// is not skipped: it stays part of the first key.
HRESULT ParseLanguageText(const char16_t* text, LanguageStringMap& strings);
