#pragma once
// SaveCurrentPath: the program's folder in HKCU "Software\Ornvis" "Current Path", for the tools that
// start the program or look for its files.
#include <string>

// Only when modulePath is a file named "Ornvis" (the program itself, not a test or another tool): writes
// the folder without a trailing '/' as REG_SZ. False when the name does not match or the key cannot be
// written.
bool SaveCurrentPath(const std::string& modulePath);
