#pragma once
// The one place that roots every stored or shared location, from the environment, so tests can run
// hermetically in a temporary folder.
#include <string>

// The roaming application-data folder: $XDG_CONFIG_HOME, else $HOME/.config. Created when create is set.
// Empty when neither variable gives a folder. A relative $XDG_CONFIG_HOME is ignored, as XDG asks.
std::string GetRoamingAppDataFolder(bool create);
// Machine-wide state (the machine hives, the common application-data folder): $ORNVIS_ROOT, else
// /var/lib/ornvis. Created when create is set.
std::string GetMachineFolder(bool create);
// The common application-data folder: <machine folder>/ProgramData.
std::string GetCommonAppDataFolder(bool create);
// Per-user runtime state (sockets): $XDG_RUNTIME_DIR (if absolute), else /tmp/ornvis-<uid>, which is made
// private (0700) and used only when it is a real folder owned by this user; empty otherwise.
std::string GetRuntimeFolder(bool create);
// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolderTree(const std::string& path);
