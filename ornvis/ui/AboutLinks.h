#pragma once
// What the About window shows and opens, apart from the window: the version line and the targets of its
// links.
#include <string>

// "Ornvis, <Version> a.b.c.d".
std::string AboutVersionLine(const std::string& versionWord, const std::string& version);
// The licence text beside the program; the program folder comes without a trailing '/'.
std::string LicensePath(const std::string& programFolder);
// The program's log file; empty when there is no roaming application-data folder.
std::string LogFilePath();
