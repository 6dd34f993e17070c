/*
 * Derives the program's folder from its own path and records it as UTF-16 in the user's registry,
 * touching the registry only after the file name has matched.
 */
#include "ornvis/ui/CurrentPath.h"

#include "platform/base/Unicode.h"
#include "platform/registry/Registry.h"

bool SaveCurrentPath(const std::string& modulePath) {
  constexpr std::string_view kProgram = "/Ornvis";
  // The slash is part of the match, so "/opt/MyOrnvis" fails; "/Ornvis" alone fails too, as its
  // folder would be empty.
  if (modulePath.size() <= kProgram.size() ||
      modulePath.compare(modulePath.size() - kProgram.size(), kProgram.size(), kProgram) != 0) {
    return false;
  }
  std::string folder = modulePath.substr(0, modulePath.size() - kProgram.size());
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Ornvis", &key) != ERROR_SUCCESS) return false;
  std::u16string wide = Utf8ToUtf16(folder);
  // The byte count includes the terminating NUL, as readers of the value expect.
  LONG rc = RegSetValueEx(key, "Current Path", REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
