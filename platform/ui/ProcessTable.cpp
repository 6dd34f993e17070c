/*
 * Lists the processes found under /proc and matches them by name against a program name. A
 * snapshot turns each numeric directory name into a pid, reads the name from that directory's comm
 * file and sorts the result by pid. Matching works on this copy and does not go back to /proc, so
 * a table ages from the moment it is taken.
 */
#include "platform/ui/ProcessTable.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// The result is a view into the argument's storage and must not outlive it. One ending is removed
// at most: "a.exe.exe" becomes "a.exe".
std::string_view WithoutExe(std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  if (name.size() >= kExe.size()) {
    std::string_view tail = name.substr(name.size() - kExe.size());
    bool match = std::equal(tail.begin(), tail.end(), kExe.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    if (match) name.remove_suffix(kExe.size());
  }
  return name;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// With a 64-bit unsigned long, checking the limit after each digit keeps a long digit string from
// wrapping: "4294967295" passes, "4294967296" fails. pid is written only on success.
bool ParsePid(const char* name, DWORD& pid) {
  if (*name == '\0') return false;
  unsigned long value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > 0xFFFFFFFFul) return false;
  }
  pid = static_cast<DWORD>(value);
  return true;
}

}  // namespace

std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> table;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return table;
  while (dirent* e = readdir(proc)) {
    ProcessEntry entry;
    if (!ParsePid(e->d_name, entry.th32ProcessID)) continue;
    // A process that ends between the listing and this read simply drops out.
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    if (!comm || !std::getline(comm, entry.szExeFile)) continue;
    table.push_back(std::move(entry));
  }
  closedir(proc);
  // readdir promises no order.
  std::sort(table.begin(), table.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.th32ProcessID < b.th32ProcessID; });
  return table;
}

bool IsProcessNamed(const ProcessEntry& entry, std::string_view programName) {
  return EqualNoCase(WithoutExe(entry.szExeFile), WithoutExe(programName));
}

int CountProcessesNamed(const std::vector<ProcessEntry>& table, std::string_view programName) {
  return static_cast<int>(std::count_if(table.begin(), table.end(), [&](const ProcessEntry& e) {
    return IsProcessNamed(e, programName);
  }));
}
