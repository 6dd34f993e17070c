#include "platform/base/KnownFolders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG base-directory variables must hold absolute paths; a relative one is to be ignored, or files would
// land wherever the program happens to be started.
std::string XdgEnv(const char* name) {
  std::string v = Env(name);
  return (!v.empty() && v.front() == '/') ? v : std::string();
}

// The fallback runtime folder sits in the shared /tmp, where another user could have made it first and
// would then control the sockets placed in it. Use it only when it is our own private folder.
std::string PrivateTmpFolder(const std::string& path, bool create) {
  if (create) mkdir(path.c_str(), 0700);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return create ? std::string() : path;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::string();
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return std::string();
  return path;
}

constexpr const char* kSystemMachineFolder = "/var/lib/ornvis";

// True when this user may write the folder, or make it: its first existing ancestor is writable then.
bool MayWriteFolder(std::filesystem::path path) {
  std::error_code ec;
  while (!path.empty() && !std::filesystem::exists(path, ec)) {
    if (path == path.parent_path()) return false;
    path = path.parent_path();
  }
  return !path.empty() && std::filesystem::is_directory(path, ec) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string Prepared(std::string path, bool create) {
  if (!path.empty() && create) CreateFolderTree(path);
  return path;
}
}  // namespace

std::string GetPrivateRuntimeSubfolder(const std::string& name) {
  // Read on every call: tests and the launcher may change the runtime folder between calls.
  const std::string runtime = GetRuntimeFolder(true);
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/" + name;
  mkdir(folder.c_str(), 0700);
  struct stat st {};
  const bool ours = lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 077) == 0;
  return ours ? folder : std::string();
}

bool CreateFolderTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

std::string GetRoamingAppDataFolder(bool create) {
  std::string path = XdgEnv("XDG_CONFIG_HOME");
  if (path.empty()) {
    const std::string home = Env("HOME");
    if (!home.empty()) path = home + "/.config";
  }
  return Prepared(path, create);
}

std::string GetUserDataFolder() {
  std::string path = XdgEnv("XDG_DATA_HOME");
  if (path.empty()) {
    const std::string home = Env("HOME");
    if (!home.empty()) path = home + "/.local/share";
  }
  return path;
}

std::string GetSystemMachineFolder(bool create) {
  std::string path = Env("ORNVIS_ROOT");
  if (path.empty()) path = kSystemMachineFolder;
  return Prepared(path, create && MayWriteFolder(path));
}

std::string GetMachineFolder(bool create) {
  const std::string root = Env("ORNVIS_ROOT");
  if (!root.empty()) return Prepared(root, create);
  if (MayWriteFolder(kSystemMachineFolder)) return Prepared(kSystemMachineFolder, create);
  // A user who may not write the system's folder keeps machine-wide state of their own.
  const std::string data = GetUserDataFolder();
  return data.empty() ? std::string() : Prepared(data + "/ornvis", create);
}

std::string GetCommonAppDataFolder(bool create) {
  const std::string machine = GetMachineFolder(create);
  return machine.empty() ? std::string() : Prepared(machine + "/ProgramData", create);
}

std::string GetRuntimeFolder(bool create) {
  const std::string path = XdgEnv("XDG_RUNTIME_DIR");
  if (path.empty()) return PrivateTmpFolder("/tmp/ornvis-" + std::to_string(getuid()), create);
  return Prepared(path, create);
}
