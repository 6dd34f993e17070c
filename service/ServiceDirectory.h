#pragma once
// The launcher's own folder, where the main program lies beside it.
#include <string>

inline constexpr char kServiceFileName[] = "OrnvisService";
inline constexpr char kMainProgramFileName[] = "Ornvis";

// The folder of a module path, with its trailing slash, when the path's last component is the service's
// file name; empty for a path of 16 characters or fewer or one that names another file. Only the last
// component goes: a folder whose name holds the file name stays as it is.
std::string ServiceFolderOf(const std::string& modulePath);

// The running service's folder; empty when it cannot be told.
std::string GetServiceDirectory();
