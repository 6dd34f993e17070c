#pragma once
// Registry key paths: backslash-separated names that compare without regard to (ASCII) case.
#include <string>
#include <string_view>
#include <vector>

// The path's names in order. Empty names (leading, trailing or doubled backslashes) are dropped, so
// "a\\b\" and "a\b" name one key.
std::vector<std::string> SplitKeyPath(std::string_view path);
// base and sub joined into one normalised path; either may be empty.
std::string JoinKeyPath(std::string_view base, std::string_view sub);
// The form keys and value names are compared in: ASCII letters lowered, every other byte kept.
std::string FoldKeyName(std::string_view text);
// True when path names the key ancestor or one below it (both folded and normalised).
bool IsAtOrBelow(std::string_view path, std::string_view ancestor);
