#pragma once
// A command as the Exec key of an XDG desktop entry holds it. The Run value names the program unquoted
// (a path may hold spaces); written bare into Exec, a desktop session would split it at the space and
// start nothing. So a command with characters that Exec reserves is written as one quoted argument, and
// reading undoes exactly that, so the value reads back as it was set.
#include <optional>
#include <string>
#include <string_view>

// The Exec value for command, escaped for the desktop file; nullopt when the command holds a control
// character (a line break would end the entry's line).
std::optional<std::string> EncodeDesktopExec(std::string_view command);
// The command that an Exec value (as it stands in the file) stands for.
std::string DecodeDesktopExec(std::string_view value);
