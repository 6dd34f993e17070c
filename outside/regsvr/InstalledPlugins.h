#pragma once
// The plug-ins an install registers, as the install itself lists them: the build writes the list of
// plug-in files ("registered-plugins.txt") into the program's private library folder beside them, so a
// registration of "everything installed" never depends on a list typed by hand.
#include <string>
#include <vector>

inline constexpr const char* kInstalledPluginList = "registered-plugins.txt";

// The full paths of the plug-ins listed in <folder>/registered-plugins.txt, one file name a line (blank
// lines ignored), in the list's order. Empty with *error set when the list cannot be read or names
// nothing.
std::vector<std::string> ListedPluginFiles(const std::string& folder, std::string* error);
