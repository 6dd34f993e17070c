#include "ornvis/ui/ProgramVersion.h"

#include <cstdio>

namespace {
// The program's file version, most significant part first.
constexpr int kProgramVersion[4] = {1, 0, 0, 0};
}  // namespace

std::string GetProgramVersionText() {
  char text[64];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", kProgramVersion[0], kProgramVersion[1], kProgramVersion[2],
                kProgramVersion[3]);
  return text;
}
