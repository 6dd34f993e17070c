#pragma once
// The XDG autostart entry that stands for the per-user Run value "Ornvis": a desktop session starts the
// command of <roaming appdata>/autostart/Ornvis.desktop at login, which is what the value means.
#include <string>

#include "platform/base/WinTypes.h"

// Where the entry lives; empty when there is no roaming application-data folder.
std::string AutostartEntryPath();
// The entry's command. False when there is no entry, it has no Exec line, or the user switched it off
// in the desktop's settings (Hidden=true, X-GNOME-Autostart-enabled=false): then nothing starts.
bool ReadAutostartEntry(std::string* command);
// Writes the entry through a temporary file and a rename, so a reader never sees half of it.
// ERROR_INVALID_PARAMETER when the command cannot stand in an Exec line, ERROR_ACCESS_DENIED when the
// file cannot be written.
LONG WriteAutostartEntry(const std::string& command);
// ERROR_FILE_NOT_FOUND when there was no entry.
LONG DeleteAutostartEntry();
