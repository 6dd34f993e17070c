#pragma once
// Whether a program runs for this user: a process whose executable file bears exactly this name
// (case-sensitive).
#include <string>
#include <string_view>

#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/ui/ProcessTable.h"

// The executable's file name of a process: the last component of its image path, without the
// " (deleted)" mark of a file replaced while it runs; the kernel's process name when the image path
// cannot be read (another user's process).
std::string ExecutableNameOf(DWORD pid, const std::string& kernelName);

// The first process of this user, in pid order, whose executable name is exactly name; 0 when none.
DWORD FindProcess(std::string_view name);
// The same over a given table.
DWORD FindProcessIn(const std::vector<ProcessEntry>& table, std::string_view name);
