/*
 * Works on names as plain text and learns what is on the disk only through the exists callback.
 * NextRecordPartName strips the last path component to its stem with the helpers above it, then
 * tries numbers upwards from 1.
 */
#include "ornvis/ui/RecordNaming.h"

#include <cctype>

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Upper(std::string text) {
  // The cast matters for UTF-8 bytes above 127: as negative chars they would be undefined input
  // for toupper.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void EraseAll(std::string& text, const std::string& what) {
  // An empty text is found at every position and erasing it removes nothing, so the loop below
  // would not end.
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// "clip(3)" -> "clip": the number a previous part carried.
void EraseTrailingNumber(std::string& stem) {
  if (stem.empty() || stem.back() != ')') return;
  const std::size_t open = stem.rfind('(');
  // At least one digit must stand between the brackets: "clip()" has open 4 and size 6, and 6 > 5
  // leaves it alone, while "clip(3)" gives 6 > 6 and goes on.
  if (open == std::string::npos || open + 2 > stem.size() - 1) return;
  for (std::size_t i = open + 1; i + 1 < stem.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(stem[i]))) return;
  stem.erase(open);
}

}  // namespace

std::string WithRecordExtension(const std::string& path, const std::string& shortName) {
  const std::string lower = "." + shortName;
  std::string result = path;
  if (EndsWith(result, lower) || EndsWith(result, Upper(lower))) result.erase(result.size() - lower.size());
  return result + lower;
}

std::optional<std::string> NextRecordPartName(const std::string& path, const std::string& format,
                                              std::size_t maxBytes,
                                              const std::function<bool(const std::string&)>& exists) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  EraseAll(stem, "." + format);
  // Must follow the removal of the extension, since a number is recognised only at the very end:
  // "clip(3).mp4" becomes "clip(3)", then "clip".
  EraseTrailingNumber(stem);
  if (stem.empty()) return std::nullopt;
  for (int part = 1; part < 100000; ++part) {
    std::string name = folder + stem + "(" + std::to_string(part) + ")." + format;
    // Later numbers are never shorter, so the first name that does not fit ends the search.
    if (name.size() + 1 > maxBytes) return std::nullopt;
    if (!exists(name)) return name;
  }
  return std::nullopt;
}
