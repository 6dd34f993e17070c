#include "broadcast/VersionLine.h"

#include <cstdio>
#include <string>

#include "OrnVersion.h"
#include "broadcast/MessageRoute.h"
#include "platform/base/ModuleLoader.h"

void LogVersionLine(const char* modeText) {
  // The module that holds this very function is the library, wherever the host loaded it from.
  if (GetModuleFileNameOfAddress(reinterpret_cast<const void*>(&LogVersionLine)).empty()) return;
  char line[128];
  std::snprintf(line, sizeof line, "BROADCAST.EXE VERSION: %d.%d.%d.%d, %s", kOrnVersion[0], kOrnVersion[1],
                kOrnVersion[2], kOrnVersion[3], modeText);
  LogParent(line);
}
