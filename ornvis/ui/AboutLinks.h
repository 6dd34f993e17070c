#pragma once
// What the About window shows and opens, apart from the window: the version line and the targets of its
// links.
#include <string>

// "Ornvis, <Version> a.b.c.d".
std::string AboutVersionLine(const std::string& versionWord, const std::string& version);
// The licence text "License.txt": beside the program (a build tree), else in the program's private library
// folder (an install keeps the program's own files there, as it does its plug-ins); beside the program when
// neither has it. Folders come without a trailing '/'.
std::string LicensePath(const std::string& programFolder, const std::string& privateFolder);
// The program's log file; empty when there is no roaming application-data folder.
std::string LogFilePath();
