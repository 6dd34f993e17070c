#pragma once
// "Start with the session": the per-user Run value "Ornvis" (the platform keeps it as the desktop's
// autostart entry), written with the program's path or deleted.
#include <string>

// True when the value now says what was asked: written with programPath, or gone. A value that could not
// be written or deleted gives false, so the caller keeps its own flag as it was.
bool SetAutorunValue(bool on, const std::string& programPath);
