/*
 * Converts between typed size text and the bits of StandardFrameSizes, in both directions. Parsing
 * goes from a comma list to single sizes to whole numbers, and a failure at any level makes the
 * entire text nullopt, so no partial mask comes back. Formatting walks the same table, so sizes
 * are listed in row order, not in the order they were typed.
 */
#include "outside/vcam/VcamSizeText.h"

#include <charconv>
#include <cstdio>

#include "include/StandardFrameSizes.h"
#include "outside/vcam/VcamLayout.h"

namespace {
template <class T>
std::optional<T> ParseWhole(std::string_view text, int base) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // from_chars stops quietly at the first character it can't use, so "640p" would pass as 640
  // without the ptr check.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string Hex8(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

DWORD TableBits() {
  DWORD bits = 0;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) bits |= StandardFrameSizes[row].bit;
  return bits;
}
}  // namespace

std::optional<int> ParseFrameSize(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = ParseWhole<int>(text.substr(0, x), 10);
  // A second 'x' stays in this part: "640x480x2" leaves "480x2", which ParseWhole refuses.
  const auto height = ParseWhole<int>(text.substr(x + 1), 10);
  if (!width || !height) return std::nullopt;
  const int row = VcamRowOf(*width, *height);
  if (row < 0) return std::nullopt;
  return row;
}

std::optional<DWORD> ParseSizeMask(std::string_view text) {
  if (text == "0" || text == "none") return 0;
  // The prefix is cut because from_chars doesn't accept one; a bare "0x" leaves empty text and is
  // refused.
  if (text.starts_with("0x") || text.starts_with("0X")) return ParseWhole<DWORD>(text.substr(2), 16);
  DWORD mask = 0;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma, npos makes substr take all the remaining text. A trailing comma leaves an
    // empty last item, which fails the whole list.
    const auto row = ParseFrameSize(text.substr(0, comma));
    if (!row) return std::nullopt;
    mask |= StandardFrameSizes[*row].bit;
    if (comma == std::string_view::npos) return mask;
    text.remove_prefix(comma + 1);
  }
}

std::string FormatSizeMask(DWORD mask) {
  std::string list;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    if (mask & StandardFrameSizes[row].bit) list += (list.empty() ? "" : ", ") + FrameSizeText(row);
  }
  if (const DWORD other = mask & ~TableBits()) list += (list.empty() ? "other bits " : ", other bits ") + Hex8(other);
  return Hex8(mask) + " (" + (list.empty() ? "none" : list) + ")";
}

std::string FrameSizeText(int row) {
  return std::to_string(StandardFrameSizes[row].width) + "x" + std::to_string(StandardFrameSizes[row].height);
}
