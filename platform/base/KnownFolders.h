#pragma once
// The one place that roots every stored or shared location, from the environment, so tests can run
// hermetically in a temporary folder.
#include <string>

// The roaming application-data folder: $XDG_CONFIG_HOME, else $HOME/.config. Created when create is set.
// Empty when neither variable gives a folder. A relative $XDG_CONFIG_HOME is ignored, as XDG asks.
std::string GetRoamingAppDataFolder(bool create);
// The machine folder that a system install owns (its package makes it and registers the plug-ins in its
// classes hive): $ORNVIS_ROOT, else /var/lib/ornvis. Created when create is set, where this user may.
std::string GetSystemMachineFolder(bool create);
// Machine-wide state that this process writes (the machine hive, the common application-data folder, the
// instance lock): $ORNVIS_ROOT when set; else /var/lib/ornvis when this user may write it (or make it);
// else the user's own stand-in, $XDG_DATA_HOME/ornvis (or $HOME/.local/share/ornvis), so that no feature
// needs root. Created when create is set. Empty only when no folder can be named at all.
std::string GetMachineFolder(bool create);
// The user's data folder: $XDG_DATA_HOME (if absolute), else $HOME/.local/share; empty when neither gives one.
std::string GetUserDataFolder();
// The common application-data folder: <machine folder>/ProgramData.
std::string GetCommonAppDataFolder(bool create);
// Per-user runtime state (sockets): $XDG_RUNTIME_DIR (if absolute), else /tmp/ornvis-<uid>, which is made
// private (0700) and used only when it is a real folder owned by this user; empty otherwise.
std::string GetRuntimeFolder(bool create);
// <runtime folder>/<name>, made private (0700) when missing. Empty when there is no runtime folder, or when what
// carries the name is not a private folder of ours: it is the only barrier between users when the runtime
// folder is not private itself (the fallback in /tmp, or a variable pointing somewhere shared).
std::string GetPrivateRuntimeSubfolder(const std::string& name);
// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolderTree(const std::string& path);
