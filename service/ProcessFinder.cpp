#include "service/ProcessFinder.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/ProcessTable.h"

std::string ExecutableNameOf(DWORD pid, const std::string& kernelName) {
  char path[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), path, sizeof(path) - 1);
  if (length <= 0) return kernelName;
  std::string image(path, static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (image.size() > kDeleted.size() && image.compare(image.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    image.resize(image.size() - kDeleted.size());
  return image.substr(image.rfind('/') + 1);
}

namespace {
bool OwnedByThisUser(DWORD pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}
}  // namespace

// The kernel's own process name is cut to 15 bytes and any process may set it, so the image's file name
// decides; the table gives the pids. The launcher serves one user: another user's program is no reason
// to leave this user without one.
DWORD FindProcess(std::string_view name) { return FindProcessIn(SnapshotProcesses(), name); }

DWORD FindProcessIn(const std::vector<ProcessEntry>& table, std::string_view name) {
  for (const ProcessEntry& entry : table) {
    if (OwnedByThisUser(entry.th32ProcessID) && ExecutableNameOf(entry.th32ProcessID, entry.szExeFile) == name)
      return entry.th32ProcessID;
  }
  return 0;
}
