#pragma once
// What fontconfig lists in this process's application font set, and the font files of a Debian font package
// (fonts-dejavu-core) for the tests to attach.
#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The files of the application font set whose family (any of its names) is `family`.
inline std::vector<std::string> ApplicationFontFiles(const std::string& family) {
  std::vector<std::string> files;
  const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* name = nullptr;
    bool match = false;
    for (int n = 0; !match && FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
      match = family == reinterpret_cast<const char*>(name);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      files.emplace_back(reinterpret_cast<const char*>(file));
  }
  return files;
}

inline const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu/";

// The bytes of one of the package's fonts; empty when it is not installed.
inline std::vector<std::uint8_t> DejaVuFont(const std::string& file) {
  std::ifstream in(kDejaVuFolder + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
