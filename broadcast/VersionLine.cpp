#include "broadcast/VersionLine.h"

#include <cstdio>
#include <string>

#include "broadcast/MessageRoute.h"
#include "platform/base/ModuleLoader.h"

#ifndef BROADCAST_VERSION
#define BROADCAST_VERSION "0.0.0.0"
#endif

void LogVersionLine(const char* modeText) {
  // The module that holds this very function is the library, wherever the host loaded it from.
  if (GetModuleFileNameOfAddress(reinterpret_cast<const void*>(&LogVersionLine)).empty()) return;
  char line[128];
  std::snprintf(line, sizeof line, "BROADCAST.EXE VERSION: %s, %s", BROADCAST_VERSION, modeText);
  LogParent(line);
}
