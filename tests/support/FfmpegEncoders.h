#pragma once
// What the ffmpeg command-line tool can encode on this machine, for tests that make their media with it: a
// file that could not be made is a reason to skip only when ffmpeg lacks an encoder its recipe names.
#include <set>
#include <sstream>
#include <string>

#include "tests/support/CommandOutput.h"

// The encoders this ffmpeg lists: the second word of each line after the "------" line of "ffmpeg -encoders".
inline const std::set<std::string>& FfmpegEncoders() {
  static const std::set<std::string> encoders = [] {
    std::set<std::string> names;
    std::istringstream lines(CommandOutput("ffmpeg -hide_banner -encoders 2>/dev/null"));
    bool listed = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string flags, name;
      words >> flags >> name;
      if (listed && !name.empty()) names.insert(name);
      if (flags == "------") listed = true;
    }
    return names;
  }();
  return encoders;
}

// The first encoder that the ffmpeg arguments ask for ("-c NAME", "-c:a NAME", ...; "copy" is none) and this
// ffmpeg lacks; empty when it has them all.
inline std::string MissingFfmpegEncoder(const std::string& args) {
  std::istringstream words(args);
  for (std::string word, previous; words >> word; previous = word) {
    const bool codecOption = previous == "-c" || previous.rfind("-c:", 0) == 0;
    if (codecOption && word != "copy" && FfmpegEncoders().count(word) == 0) return word;
  }
  return {};
}
