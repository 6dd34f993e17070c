/*
 * Joins the four parts of kOrnVersion in array order with dots.
 */
#include "ornvis/ui/ProgramVersion.h"

#include <cstdio>

#include "OrnVersion.h"

std::string GetProgramVersionText() {
  char text[64];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", kOrnVersion[0], kOrnVersion[1], kOrnVersion[2], kOrnVersion[3]);
  return text;
}
