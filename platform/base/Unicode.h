#pragma once
// UTF-8 inside the program, UTF-16 (char16_t) where bytes leave in that form.
#include <string>
#include <string_view>

// Malformed input is replaced by U+FFFD; nothing throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
