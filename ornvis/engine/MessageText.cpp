#include "ornvis/engine/MessageText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kFlags = "-+ #0";
constexpr const char* kIntegerConversions = "diuxXo";
constexpr std::size_t kMostDigits = 3;  // of a width or a precision: no text asks for more

// Skips up to kMostDigits digits from text[i].
std::size_t SkipDigits(const std::string& text, std::size_t i) {
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < kMostDigits) ++i, ++digits;
  return i;
}

// Where the conversion starting at text[pos] ('%') ends (its conversion character), or npos when there is
// no conversion of the kinds the texts use.
std::size_t ConversionEnd(const std::string& text, std::size_t pos) {
  std::size_t i = pos + 1;
  while (i < text.size() && std::strchr(kFlags, text[i]) != nullptr) ++i;
  i = SkipDigits(text, i);
  if (i < text.size() && text[i] == '.') i = SkipDigits(text, i + 1);
  if (i < text.size() && (text[i] == 's' || std::strchr(kIntegerConversions, text[i]) != nullptr)) return i;
  return std::string::npos;
}

// The conversion "%...c" with one argument; false when the argument does not suit it.
bool FormatOne(const std::string& spec, const MessageArg& arg, std::string* out) {
  if (spec.back() == 's') {
    const auto* text = std::get_if<std::string>(&arg);
    if (text == nullptr) return false;
    // Inserted as it stands: a path or a device name is never read as a format.
    *out += *text;
    return true;
  }
  const auto* number = std::get_if<long long>(&arg);
  if (number == nullptr) return false;
  const char conversion = spec.back();
  std::string fmt = spec.substr(0, spec.size() - 1) + "ll" + conversion;
  const bool isSigned = conversion == 'd' || conversion == 'i';
  // The texts print 32-bit result codes with %x: a negative HRESULT shows as its 8 hex digits.
  unsigned long long unsignedValue = static_cast<unsigned int>(*number);
  if (*number > 0xFFFFFFFFLL || *number < -0x80000000LL) unsignedValue = static_cast<unsigned long long>(*number);
  char buffer[64];
  int n = isSigned ? std::snprintf(buffer, sizeof buffer, fmt.c_str(), *number)
                   : std::snprintf(buffer, sizeof buffer, fmt.c_str(), unsignedValue);
  if (n < 0) return false;
  out->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
  return true;
}
}  // namespace

std::string FormatMessageText(const std::string& format, const std::vector<MessageArg>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const std::size_t end = next < args.size() ? ConversionEnd(format, i) : std::string::npos;
    if (end != std::string::npos && FormatOne(format.substr(i, end - i + 1), args[next], &out)) {
      ++next;
      i = end;
      continue;
    }
    // Not a conversion this call fills: the '%' stays text.
    out += '%';
  }
  return out;
}
