#include "platform/ipc/ShmName.h"

#include <climits>
#include <cstdlib>

#include "platform/base/KnownFolders.h"

namespace {
constexpr char kObjectFolder[] = "ornvis-shm";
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

std::string ShmObjectFolder() { return GetPrivateRuntimeSubfolder(kObjectFolder); }

std::string ShmObjectPath(std::string_view name) {
  const std::string objectName = ShmObjectName(name);
  if (objectName.empty()) return {};
  const std::string folder = ShmObjectFolder();
  return folder.empty() ? std::string() : folder + objectName;
}
