#include "platform/base/UserMediaFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/KnownFolders.h"

namespace {

// One line of user-dirs.dirs: XDG_NAME_DIR="$HOME/Folder" or XDG_NAME_DIR="/absolute/folder" (the file's
// only two forms); anything else names nothing.
std::string FolderOfLine(const std::string& line, const std::string& key, const std::string& home) {
  const std::string start = key + "=\"";
  if (line.rfind(start, 0) != 0 || line.size() < start.size() + 1 || line.back() != '"') return std::string();
  std::string value = line.substr(start.size(), line.size() - start.size() - 1);
  if (value.rfind("$HOME", 0) == 0) {
    if (home.empty()) return std::string();
    value = home + value.substr(5);
  }
  return !value.empty() && value.front() == '/' ? value : std::string();
}

}  // namespace

std::string GetUserMediaFolder(UserMediaFolder which) {
  const char* homeVar = std::getenv("HOME");
  const std::string home = homeVar != nullptr ? homeVar : "";
  const std::string key = which == UserMediaFolder::Videos ? "XDG_VIDEOS_DIR" : "XDG_PICTURES_DIR";
  const std::string config = GetRoamingAppDataFolder(false);
  if (!config.empty()) {
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line, folder;
    // The last line for the key counts, as the shell reading the file would have it.
    while (std::getline(dirs, line)) {
      const std::string named = FolderOfLine(line, key, home);
      if (!named.empty()) folder = named;
    }
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  }
  return home;
}
