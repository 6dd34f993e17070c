#include "ornvis/ui/ProgramVersion.h"

#include <cstdio>

#include "ornvis/ui/ProgramVersionNumbers.h"

std::string GetProgramVersionText() {
  char text[64];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", kProgramVersion[0], kProgramVersion[1], kProgramVersion[2],
                kProgramVersion[3]);
  return text;
}
