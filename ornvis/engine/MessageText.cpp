#include "ornvis/engine/MessageText.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kFlags = "-+ #0";
constexpr const char* kDigits = "0123456789.";
constexpr const char* kLength = "hlLqjzt";

// One conversion "%...c" formatted with one argument; nullopt-like empty string plus false when the
// argument does not suit the conversion.
bool FormatOne(const std::string& spec, char conversion, const MessageArg& arg, std::string* out) {
  std::string fmt = spec;
  // Length modifiers of the text are replaced by our own, which match the argument's type.
  while (!fmt.empty() && std::strchr(kLength, fmt.back()) != nullptr) fmt.pop_back();
  char buffer[128];
  if (conversion == 's') {
    const auto* text = std::get_if<std::string>(&arg);
    if (text == nullptr) return false;
    // Width and precision are rare in these texts; an unformatted insert keeps arbitrary lengths whole.
    *out += *text;
    return true;
  }
  const auto* number = std::get_if<long long>(&arg);
  if (number == nullptr) return false;
  if (conversion == 'c') {
    *out += static_cast<char>(*number);
    return true;
  }
  bool isSigned = conversion == 'd' || conversion == 'i';
  // The texts print 32-bit result codes with %x: a negative HRESULT shows as its 8 hex digits.
  unsigned long long unsignedValue = static_cast<unsigned int>(*number);
  if (*number > 0xFFFFFFFFLL || *number < -0x80000000LL) unsignedValue = static_cast<unsigned long long>(*number);
  fmt += "ll";
  fmt += conversion;
  int n = isSigned ? std::snprintf(buffer, sizeof buffer, fmt.c_str(), *number)
                   : std::snprintf(buffer, sizeof buffer, fmt.c_str(), unsignedValue);
  if (n < 0) return false;
  out->append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
  return true;
}
}  // namespace

std::string FormatMessageText(const std::string& format, const std::vector<MessageArg>& args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::strchr(kFlags, format[j]) != nullptr) ++j;
    while (j < format.size() && std::strchr(kDigits, format[j]) != nullptr) ++j;
    while (j < format.size() && std::strchr(kLength, format[j]) != nullptr) ++j;
    bool known = j < format.size() && std::strchr("diuxXocs", format[j]) != nullptr;
    if (known && next < args.size() && FormatOne(format.substr(i, j - i), format[j], args[next], &out)) {
      ++next;
      i = j + 1;
      continue;
    }
    // Not a conversion we fill: keep the '%' and go on with the next character.
    out += format[i++];
  }
  return out;
}
