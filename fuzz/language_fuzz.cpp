// The language-file parser: any UTF-16 text (as the bytes of a language resource, with its terminator).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ornvis/ui/LanguageText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> text(size / 2 + 1, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
  LanguageStringMap strings;
  ParseLanguageText(text.data(), strings);
  return 0;
}
