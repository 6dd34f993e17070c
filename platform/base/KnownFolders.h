#pragma once
// The one place that roots every stored or shared location, from the environment, so tests can run
// hermetically in a temporary folder.
#include <string>

// The roaming application-data folder: $XDG_CONFIG_HOME, else $HOME/.config. Created when create is set.
// Empty when neither variable gives a folder.
std::string GetRoamingAppDataFolder(bool create);
// Machine-wide state (the machine hives, the common application-data folder): $ORNVIS_ROOT, else
// /var/lib/ornvis. Created when create is set.
std::string GetMachineFolder(bool create);
// The common application-data folder: <machine folder>/ProgramData.
std::string GetCommonAppDataFolder(bool create);
// Per-user runtime state (sockets): $XDG_RUNTIME_DIR, else /tmp/ornvis-<uid>.
std::string GetRuntimeFolder(bool create);
// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolderTree(const std::string& path);
