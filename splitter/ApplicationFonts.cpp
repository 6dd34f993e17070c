#include "splitter/ApplicationFonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/KnownFolders.h"

namespace {

struct InstalledFont {
  std::string path;
};

// Guards the installed list, the folder and every configuration this file makes current: demuxers of several
// graphs may open and close files at once.
std::mutex g_lock;
std::vector<std::unique_ptr<InstalledFont>> g_installed;
std::string g_folder;  // made with the first font, removed with the last
unsigned g_nextNumber = 0;

std::string FolderName() { return "ornvis-fonts-" + std::to_string(::getpid()); }

// A new file of the private folder holding the data; empty when it cannot be written whole.
std::string StoreFontFile(const void* data, DWORD length) {
  if (g_folder.empty()) g_folder = GetPrivateRuntimeSubfolder(FolderName());
  if (g_folder.empty()) return {};
  const std::string path = g_folder + "/font-" + std::to_string(g_nextNumber++) + ".font";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const char* at = static_cast<const char*>(data);
  size_t left = length;
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written <= 0) break;
    at += written;
    left -= static_cast<size_t>(written);
  }
  const bool whole = ::close(fd) == 0 && left == 0;
  if (!whole) ::unlink(path.c_str());
  return whole ? path : std::string();
}

void RemoveFolderWhenEmpty() {
  if (!g_installed.empty() || g_folder.empty()) return;
  ::rmdir(g_folder.c_str());
  g_folder.clear();
}

// Files of the private folder, installed or on their way in or out, are ours; any other application font
// was added by someone else in the process.
bool IsOurFile(const std::string& path) { return !g_folder.empty() && path.rfind(g_folder + "/", 0) == 0; }

std::string FileOf(const FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return {};
  return reinterpret_cast<const char*>(file);
}

// The application fonts of the configuration that are not ours, one entry per file.
std::vector<std::string> OtherApplicationFiles(FcConfig* config) {
  std::vector<std::string> files;
  const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    const std::string file = FileOf(set->fonts[i]);
    if (!file.empty() && !IsOurFile(file) && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  }
  return files;
}

int FontsFromFile(FcConfig* config, const std::string& path) {
  const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  int fonts = 0;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) fonts += FileOf(set->fonts[i]) == path ? 1 : 0;
  return fonts;
}

// A configuration as fontconfig itself makes it, with the application fonts others added to the current one
// and, of ours, those given. Null when it cannot be made.
//
// The current configuration is never changed in place: a thread that matches fonts walks its application set
// and would meet a set being rebuilt or freed. A new one is swapped in whole (MakeCurrent), as fontconfig
// does when its font folders change; a matcher that holds the old one (fontconfig's rule for threads:
// FcConfigReference) keeps it whole until it lets go.
FcConfig* BuildConfiguration(const std::vector<std::string>& ours) {
  FcConfig* fresh = FcInitLoadConfigAndFonts();
  if (fresh == nullptr) return nullptr;
  FcConfig* current = FcConfigReference(nullptr);
  std::vector<std::string> files = current != nullptr ? OtherApplicationFiles(current) : std::vector<std::string>();
  if (current != nullptr) FcConfigDestroy(current);
  files.insert(files.end(), ours.begin(), ours.end());
  for (const std::string& file : files)
    FcConfigAppFontAddFile(fresh, reinterpret_cast<const FcChar8*>(file.c_str()));
  return fresh;
}

// The configuration becomes the current one; fontconfig keeps the reference it takes, ours goes.
void MakeCurrent(FcConfig* config) {
  FcConfigSetCurrent(config);
  FcConfigDestroy(config);
}

std::vector<std::string> InstalledPaths() {
  std::vector<std::string> paths;
  for (const auto& font : g_installed) paths.push_back(font->path);
  return paths;
}

}  // namespace

FontHandle AddApplicationFont(void* pbFont, DWORD cbFont, void*, DWORD* pcFonts) {
  if (pcFonts) *pcFonts = 0;
  if (!pbFont || cbFont == 0) return nullptr;
  std::lock_guard guard(g_lock);
  const std::string path = StoreFontFile(pbFont, cbFont);
  if (path.empty()) return nullptr;
  std::vector<std::string> ours = InstalledPaths();
  ours.push_back(path);
  FcConfig* config = BuildConfiguration(ours);
  const int added = config != nullptr ? FontsFromFile(config, path) : 0;
  if (added <= 0) {
    if (config != nullptr) FcConfigDestroy(config);
    ::unlink(path.c_str());
    RemoveFolderWhenEmpty();
    return nullptr;
  }
  MakeCurrent(config);
  g_installed.push_back(std::make_unique<InstalledFont>(InstalledFont{path}));
  if (pcFonts) *pcFonts = static_cast<DWORD>(added);
  return g_installed.back().get();
}

BOOL RemoveApplicationFont(FontHandle h) {
  std::lock_guard guard(g_lock);
  const auto it = std::find_if(g_installed.begin(), g_installed.end(), [h](const auto& f) { return f.get() == h; });
  if (it == g_installed.end()) return FALSE;
  std::vector<std::string> ours;
  for (const auto& font : g_installed)
    if (font.get() != h) ours.push_back(font->path);
  // Without a configuration that leaves it out, the font stays: the current one still lists its file.
  FcConfig* config = BuildConfiguration(ours);
  if (config == nullptr) return FALSE;
  MakeCurrent(config);
  ::unlink((*it)->path.c_str());
  g_installed.erase(it);
  RemoveFolderWhenEmpty();
  return TRUE;
}
