#include "ornvis/ui/ErrorText.h"

#include <cstdio>
#include <cstring>

#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"

namespace {

// Length of the integer conversion at text[pos] ('%'), 0 when there is none.
std::size_t IntegerConversionLength(const std::string& text, std::size_t pos) {
  std::size_t i = pos + 1;
  while (i < text.size() && std::strchr("-+ #0", text[i]) != nullptr) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) ++i, ++digits;
  }
  if (i < text.size() && std::strchr("diuxXo", text[i]) != nullptr) return i - pos + 1;
  return 0;
}

std::string FormatOne(const std::string& conversion, int arg) {
  char out[64];
  // The conversion is one checked integer conversion and nothing else.
  std::snprintf(out, sizeof(out), conversion.c_str(), arg);  // NOLINT(clang-diagnostic-format-nonliteral)
  return out;
}

}  // namespace

std::string FormatErrorText(const std::string& text, int arg) {
  if (arg == 0) return text;
  std::string out;
  bool substituted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t length = substituted ? 0 : IntegerConversionLength(text, i);
    if (length == 0) {
      out += '%';
      continue;
    }
    out += FormatOne(text.substr(i, length), arg);
    substituted = true;
    i += length - 1;
  }
  return out;
}

ErrorBoxTexts ComposeErrorBox(const std::string& text, int arg, bool contact) {
  ErrorBoxTexts box;
  box.logged = GetLangString(IDS_TEXT_ERROR) + FormatErrorText(text, arg);
  box.shown = box.logged;
  if (contact) box.shown += "\n" + GetLangString(IDS_TEXT_CONTACTDEVELOPER);
  return box;
}
