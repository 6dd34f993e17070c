/*
 * Opens or creates the per-user Run key, writes or deletes one value in it, and turns the registry
 * result into a bool.
 */
#include "ornvis/ui/AutorunValue.h"

#include <vector>

#include "platform/base/Unicode.h"
#include "platform/registry/Registry.h"

namespace {
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Ornvis";
}  // namespace

bool SetAutorunValue(bool on, const std::string& programPath) {
  HKEY key = nullptr;
  // Creating is tried only when opening fails; if both fail there is no key to close.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS &&
      RegCreateKeyEx(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) {
    return false;
  }
  LONG result = ERROR_SUCCESS;
  if (on) {
    // REG_SZ: UTF-16 little-endian with its terminating NUL.
    const std::u16string text = Utf8ToUtf16(programPath);
    // Low byte first, and the size passed on includes the terminator: a path of 4 UTF-16 units
    // takes 10 bytes.
    std::vector<BYTE> bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<BYTE>(unit & 0xFF));
      bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    result = RegSetValueEx(key, kRunValue, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
  } else {
    result = RegDeleteValue(key, kRunValue);
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;  // nothing to delete is what was asked
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}
