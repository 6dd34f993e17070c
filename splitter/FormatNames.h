#pragma once
// The container names the splitter shows and stores: library input formats mapped to short names (several
// raw formats share one), some hidden, some with a better description.
#include <string>
#include <utility>
#include <vector>

struct FormatName {
  std::string shortName;    // empty: a hidden format
  std::string description;  // empty: the library's long name
};

// The entry for that library format name (exact match); a format not in the table keeps its own name.
FormatName LookupFormatName(const char* libraryName);

// Every registered input format as (short name, description), hidden formats left out, one entry per short
// name (the first met wins).
std::vector<std::pair<std::string, std::string>> BuildFormatList();
