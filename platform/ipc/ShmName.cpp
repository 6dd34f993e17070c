#include "platform/ipc/ShmName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/base/KnownFolders.h"

namespace {
constexpr char kObjectFolder[] = "/ornvis-shm";

// The folder is the only barrier between users when the runtime folder is not private itself (a fallback in
// /tmp, or a variable pointing somewhere shared), so it must be a real folder of ours that nobody else enters.
bool IsPrivateFolderOfOurs(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}
}  // namespace

std::string ShmObjectName(std::string_view name) {
  // Read on every call, not cached: a test may give each case a prefix of its own.
  const char* prefix = std::getenv("ORNVIS_SHM_PREFIX");
  std::string full = "/";
  if (prefix != nullptr) full += prefix;
  full += name;
  // A second '/' would reach into another folder; refuse it here instead.
  if (name.empty() || full.find('/', 1) != std::string::npos || full.size() - 1 > NAME_MAX) return {};
  return full;
}

std::string ShmObjectFolder() {
  // Read on every call: tests and the launcher may change the runtime folder between calls.
  const std::string runtime = GetRuntimeFolder(true);
  if (runtime.empty()) return {};
  const std::string folder = runtime + kObjectFolder;
  ::mkdir(folder.c_str(), 0700);
  return IsPrivateFolderOfOurs(folder) ? folder : std::string();
}

std::string ShmObjectPath(std::string_view name) {
  const std::string objectName = ShmObjectName(name);
  if (objectName.empty()) return {};
  const std::string folder = ShmObjectFolder();
  return folder.empty() ? std::string() : folder + objectName;
}
