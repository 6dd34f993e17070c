#include "platform/base/KnownFolders.h"

#include <cstdlib>
#include <system_error>
#include <filesystem>

#include <unistd.h>

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Prepared(std::string path, bool create) {
  if (!path.empty() && create) CreateFolderTree(path);
  return path;
}
}  // namespace

bool CreateFolderTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

std::string GetRoamingAppDataFolder(bool create) {
  std::string path = Env("XDG_CONFIG_HOME");
  if (path.empty()) {
    const std::string home = Env("HOME");
    if (!home.empty()) path = home + "/.config";
  }
  return Prepared(path, create);
}

std::string GetMachineFolder(bool create) {
  std::string path = Env("ORNVIS_ROOT");
  if (path.empty()) path = "/var/lib/ornvis";
  return Prepared(path, create);
}

std::string GetCommonAppDataFolder(bool create) {
  return Prepared(GetMachineFolder(create) + "/ProgramData", create);
}

std::string GetRuntimeFolder(bool create) {
  std::string path = Env("XDG_RUNTIME_DIR");
  if (path.empty()) path = "/tmp/ornvis-" + std::to_string(getuid());
  return Prepared(path, create);
}
