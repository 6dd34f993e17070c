/*
 * Handles key paths as plain text; joining re-splits both parts, so its result is normalised even
 * when they are not.
 */
#include "platform/registry/KeyPath.h"

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    // For "a\b" start goes 0, 2, 4, and 4 is past the size 3, which ends the loop.
    start = end + 1;
  }
  return names;
}

std::string JoinKeyPath(std::string_view base, std::string_view sub) {
  std::string joined;
  for (std::string_view part : {base, sub}) {
    for (const std::string& name : SplitKeyPath(part)) {
      if (!joined.empty()) joined += '\\';
      joined += name;
    }
  }
  return joined;
}

std::string FoldKeyName(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  // Without this, the root would match only itself, since normalised paths have no leading
  // backslash.
  if (ancestor.empty()) return true;
  if (path.substr(0, ancestor.size()) != ancestor) return false;
  // The prefix must end at a whole name: "a\bc" is not below "a\b".
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}
