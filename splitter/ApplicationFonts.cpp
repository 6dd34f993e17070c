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

// Guards the installed list and every change of the application set: demuxers of several graphs may open
// and close files at once.
std::mutex g_lock;
std::vector<std::unique_ptr<InstalledFont>> g_installed;
std::string g_folder;  // made with the first font, removed with the last
unsigned g_nextNumber = 0;

std::string FolderName() { return "ornvis-fonts-" + std::to_string(::getpid()); }

int ApplicationFontCount() {
  const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  return set ? set->nfont : 0;
}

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

bool AddFile(const std::string& path) {
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

}  // namespace

FontHandle AddApplicationFont(void* pbFont, DWORD cbFont, void*, DWORD* pcFonts) {
  if (pcFonts) *pcFonts = 0;
  if (!pbFont || cbFont == 0) return nullptr;
  std::lock_guard guard(g_lock);
  const std::string path = StoreFontFile(pbFont, cbFont);
  if (path.empty()) return nullptr;
  const int before = ApplicationFontCount();
  const int added = AddFile(path) ? ApplicationFontCount() - before : 0;
  if (added <= 0) {
    ::unlink(path.c_str());
    RemoveFolderWhenEmpty();
    return nullptr;
  }
  g_installed.push_back(std::make_unique<InstalledFont>(InstalledFont{path}));
  if (pcFonts) *pcFonts = static_cast<DWORD>(added);
  return g_installed.back().get();
}

BOOL RemoveApplicationFont(FontHandle h) {
  std::lock_guard guard(g_lock);
  const auto it = std::find_if(g_installed.begin(), g_installed.end(), [h](const auto& f) { return f.get() == h; });
  if (it == g_installed.end()) return FALSE;
  ::unlink((*it)->path.c_str());
  g_installed.erase(it);
  FcConfigAppFontClear(nullptr);
  for (const auto& font : g_installed) AddFile(font->path);
  RemoveFolderWhenEmpty();
  return TRUE;
}
