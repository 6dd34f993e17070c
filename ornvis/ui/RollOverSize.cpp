/*
 * Turns the text of an environment variable into a byte count, or into nothing when unset or
 * unusable.
 */
#include "ornvis/ui/RollOverSize.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

std::optional<std::int64_t> ParseRollOverBytes(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  std::int64_t bytes = 0;
  const auto [stop, error] = std::from_chars(text, end, bytes);
  // "12k" stops at the k and is refused; "-5" parses but fails the sign test.
  if (error != std::errc() || stop != end || bytes <= 0) return std::nullopt;
  return bytes;
}

std::optional<std::int64_t> RollOverBytesFromEnvironment() {
  return ParseRollOverBytes(std::getenv("ORNVIS_ROLLOVER_BYTES"));
}
