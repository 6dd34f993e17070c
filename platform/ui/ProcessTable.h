#pragma once
// The process table: every process of the machine with its executable name, from /proc (world-readable,
// so other users' processes are listed too).
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

struct ProcessEntry {
  DWORD th32ProcessID = 0;
  std::string szExeFile;  // the process name the kernel keeps (at most 15 bytes)
};

// A snapshot of the running processes, in pid order.
std::vector<ProcessEntry> SnapshotProcesses();

// True when the entry's name is the program name, compared without regard to ASCII case and without a
// ".exe" ending on either side ("Ornvis.exe", "ornvis" and "ORNVIS" all name the same program).
bool IsProcessNamed(const ProcessEntry& entry, std::string_view programName);
// How many entries name the program.
int CountProcessesNamed(const std::vector<ProcessEntry>& table, std::string_view programName);
