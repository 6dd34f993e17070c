#include "platform/registry/Registry.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/base/KnownFolders.h"
#include "platform/base/Unicode.h"
#include "platform/registry/AutostartEntry.h"
#include "platform/registry/ClassesView.h"
#include "platform/registry/KeyPath.h"
#include "platform/registry/RegistryHive.h"

namespace {
enum class HiveId { Classes, User, Machine };

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAutostartValue = "ornvis";  // folded
// Where the user's own classes sit in the user hive, as on the platform.
constexpr const char* kUserClassesKey = "Software\\Classes";

std::string HiveFile(std::string root, const char* folder, const char* file) {
  if (root.empty()) return {};
  const std::string dir = root + folder;
  CreateFolderTree(dir);
  return dir + "/" + file;
}

void CloseEveryHive();

struct Hives {
  CRegistryHive* user;
  CRegistryHive* machine;
  CRegistryHive* machineClasses;
  CClassesView* classes;
};

// The hives live as long as the process: handles and late callers (static destructors of other
// modules) may still reach them at exit.
const Hives& AllHives() {
  using Access = CRegistryHive::Access;
  static const Hives hives = [] {
    // The machine's classes are the system install's (its package registers the plug-ins there), read
    // even where this user may not write them; the machine hive is wherever this user keeps machine state.
    auto* machineClasses = new CRegistryHive(
        Access::Shared, [] { return HiveFile(GetSystemMachineFolder(true), "/registry", "classes.db"); }, {});
    // The Run key exists on every installation; callers open it without creating it first.
    auto* user = new CRegistryHive(
        Access::Private, [] { return HiveFile(GetRoamingAppDataFolder(true), "/Ornvis/registry", "user.db"); },
        {kRunKey});
    auto* machine = new CRegistryHive(
        Access::Shared, [] { return HiveFile(GetMachineFolder(true), "/registry", "machine.db"); }, {});
    return Hives{user, machine, machineClasses, new CClassesView(*user, kUserClassesKey, *machineClasses)};
  }();
  // Registered once the hives exist, which is before any connection can be open.
  static const int forkGuard = pthread_atfork(&CloseEveryHive, nullptr, nullptr);
  (void)forkGuard;
  return hives;
}

CHiveStore& Hive(HiveId id) {
  const Hives& hives = AllHives();
  switch (id) {
    case HiveId::Classes: return *hives.classes;
    case HiveId::User: return *hives.user;
    default: return *hives.machine;
  }
}

// No SQLite state may cross a fork: a child using its parent's connection, or even opening its own beside
// the inherited one, shares the parent's file locks and log index and can damage the file. So every
// connection is closed just before a fork; parent and child each open their own on their next call.
void CloseEveryHive() {
  const Hives& hives = AllHives();
  for (CRegistryHive* hive : {hives.user, hives.machine, hives.machineClasses}) hive->Close();
}
}  // namespace

// A key handle: the hive and the key's normalised path from the hive's root.
struct HKEY__ {
  HiveId hive;
  std::string path;
};

namespace {
HKEY__ g_classesRoot{HiveId::Classes, {}};
HKEY__ g_userRoot{HiveId::User, {}};
HKEY__ g_machineRoot{HiveId::Machine, {}};

// Handles that RegCreateKeyEx/RegOpenKeyEx gave out and that are not closed yet: a closed or made-up
// handle is refused instead of being read.
std::mutex& HandleLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::unordered_set<HKEY>& OpenHandles() {
  static auto* handles = new std::unordered_set<HKEY>();
  return *handles;
}

bool IsRoot(HKEY key) { return key == &g_classesRoot || key == &g_userRoot || key == &g_machineRoot; }

// What RegOverridePredefKey put in place of a root, per process. Guarded by HandleLock().
std::vector<std::pair<HKEY, HKEY__>>& Overrides() {
  static auto* overrides = new std::vector<std::pair<HKEY, HKEY__>>();
  return *overrides;
}

// A copy of what the handle names, taken under the lock so a concurrent close cannot pull it away.
bool Resolve(HKEY key, HKEY__* out) {
  std::lock_guard<std::mutex> lock(HandleLock());
  if (IsRoot(key)) {
    *out = *key;
    for (const auto& [root, target] : Overrides()) {
      if (root == key) *out = target;
    }
    return true;
  }
  if (key == nullptr || OpenHandles().count(key) == 0) return false;
  *out = *key;
  return true;
}

LONG NewHandle(HiveId hive, std::string path, HKEY* result) {
  HKEY key = new (std::nothrow) HKEY__{hive, std::move(path)};
  if (key == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::lock_guard<std::mutex> lock(HandleLock());
  OpenHandles().insert(key);
  *result = key;
  return ERROR_SUCCESS;
}

bool IsRunKey(const HKEY__& key) {
  return key.hive == HiveId::User && FoldKeyName(key.path) == FoldKeyName(kRunKey);
}
bool IsAutostartValue(const HKEY__& key, const std::string& name) {
  return IsRunKey(key) && FoldKeyName(name) == kAutostartValue;
}

// REG_SZ bytes: UTF-16LE code units with the terminating zero.
std::vector<BYTE> ToRegSz(const std::string& text) {
  std::vector<BYTE> bytes;
  for (char16_t unit : Utf8ToUtf16(text) + u'\0') {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}

// The text of REG_SZ bytes: up to the first zero unit; a stray odd byte is ignored.
std::string FromRegSz(const BYTE* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    units += unit;
  }
  return Utf16ToUtf8(units);
}

LONG ReadValue(const HKEY__& key, const std::string& name, DWORD* type, std::vector<BYTE>* data) {
  CHiveStore& hive = Hive(key.hive);
  if (!IsAutostartValue(key, name)) return hive.QueryValue(key.path, name, type, data);
  const LONG exists = hive.KeyExists(key.path);
  if (exists != ERROR_SUCCESS) return exists == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : exists;
  std::string command;
  if (!ReadAutostartEntry(&command)) return ERROR_FILE_NOT_FOUND;
  *type = REG_SZ;
  *data = ToRegSz(command);
  return ERROR_SUCCESS;
}

LONG WriteAutostartValue(const HKEY__& key, DWORD type, const BYTE* data, DWORD size) {
  const LONG exists = Hive(key.hive).KeyExists(key.path);
  if (exists != ERROR_SUCCESS) return exists == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : exists;
  // Only a command line can stand in a desktop entry.
  if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
  return WriteAutostartEntry(FromRegSz(data, size));
}

// The whole value, however large, even when another process resizes it between the two reads (a value
// that keeps growing under us gives up with ERROR_MORE_DATA rather than looping for ever).
LONG ReadWhole(HKEY key, const std::string& name, DWORD* type, std::vector<BYTE>* data) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    DWORD size = 0;
    LONG result = RegQueryValueEx(key, name, type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    data->assign(size, 0);
    result = RegQueryValueEx(key, name, type, data->data(), &size);
    if (result != ERROR_MORE_DATA) {
      data->resize(size);
      return result;
    }
  }
  return ERROR_MORE_DATA;
}
}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_CURRENT_USER = &g_userRoot;
HKEY const HKEY_LOCAL_MACHINE = &g_machineRoot;

LONG RegCreateKeyEx(HKEY hKey, const std::string& subKey, HKEY* phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  HKEY__ base;
  if (!Resolve(hKey, &base)) return ERROR_INVALID_HANDLE;
  std::string path = JoinKeyPath(base.path, subKey);
  const LONG result = Hive(base.hive).CreateKey(base.path, path);
  return result == ERROR_SUCCESS ? NewHandle(base.hive, std::move(path), phkResult) : result;
}

LONG RegOpenKeyEx(HKEY hKey, const std::string& subKey, HKEY* phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  HKEY__ base;
  if (!Resolve(hKey, &base)) return ERROR_INVALID_HANDLE;
  std::string path = JoinKeyPath(base.path, subKey);
  const LONG result = Hive(base.hive).KeyExists(path);
  return result == ERROR_SUCCESS ? NewHandle(base.hive, std::move(path), phkResult) : result;
}

LONG RegCloseKey(HKEY hKey) {
  if (IsRoot(hKey)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(HandleLock());
    if (hKey == nullptr || OpenHandles().erase(hKey) == 0) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY hKey, const std::string& valueName, DWORD* type, BYTE* data, DWORD* cbData) {
  if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY__ key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  DWORD storedType = REG_NONE;
  std::vector<BYTE> stored;
  const LONG result = ReadValue(key, valueName, &storedType, &stored);
  if (result != ERROR_SUCCESS) return result;
  if (type != nullptr) *type = storedType;
  if (cbData == nullptr) return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(stored.size());
  const DWORD room = *cbData;
  *cbData = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::copy(stored.begin(), stored.end(), data);
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, const std::string& valueName, DWORD type, const BYTE* data, DWORD cbData) {
  if (data == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && cbData != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
  HKEY__ key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  if (IsAutostartValue(key, valueName)) return WriteAutostartValue(key, type, data, cbData);
  return Hive(key.hive).SetValue(key.path, valueName, type, data, cbData);
}

LONG RegDeleteValue(HKEY hKey, const std::string& valueName) {
  HKEY__ key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  if (!IsAutostartValue(key, valueName)) return Hive(key.hive).DeleteValue(key.path, valueName);
  const LONG exists = Hive(key.hive).KeyExists(key.path);
  if (exists != ERROR_SUCCESS) return exists == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : exists;
  return DeleteAutostartEntry();
}

LONG RegDeleteTree(HKEY hKey, const std::string& subKey) {
  HKEY__ base;
  if (!Resolve(hKey, &base)) return ERROR_INVALID_HANDLE;
  const std::string path = JoinKeyPath(base.path, subKey);
  const bool keepKey = path == base.path;  // no subkey named: empty the key, keep it
  const LONG result = Hive(base.hive).DeleteTree(path, keepKey);
  // The Run key's values went with the tree, the autostart entry among them.
  const bool tookRunKey = base.hive == HiveId::User && IsAtOrBelow(FoldKeyName(kRunKey), FoldKeyName(path));
  if (result == ERROR_SUCCESS && tookRunKey) DeleteAutostartEntry();
  return result;
}

LONG RegEnumKeyEx(HKEY hKey, DWORD index, std::string* name) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY__ key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  return Hive(key.hive).EnumKey(key.path, index, name);
}

LONG RegEnumValue(HKEY hKey, DWORD index, std::string* name) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY__ key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  CHiveStore& hive = Hive(key.hive);
  if (!IsRunKey(key)) return hive.EnumValue(key.path, index, name);
  // The Run key lists its stored values, then the autostart entry when there is one.
  DWORD stored = 0;
  const LONG result = hive.CountValues(key.path, &stored);
  if (result != ERROR_SUCCESS) return result;
  if (index < stored) return hive.EnumValue(key.path, index, name);
  std::string command;
  if (index > stored || !ReadAutostartEntry(&command)) return ERROR_NO_MORE_ITEMS;
  *name = "Ornvis";
  return ERROR_SUCCESS;
}

namespace {
// Opens root\subKey, reads one whole value and closes the key again.
LONG ReadValueOfKey(HKEY root, const std::string& subKey, const std::string& valueName, DWORD* type,
                    std::vector<BYTE>* data) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyEx(root, subKey, &key);
  if (result != ERROR_SUCCESS) return result;
  result = ReadWhole(key, valueName, type, data);
  RegCloseKey(key);
  return result;
}
}  // namespace

LONG RegGetString(HKEY root, const std::string& subKey, const std::string& valueName, std::string* value) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  const LONG result = ReadValueOfKey(root, subKey, valueName, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_SZ) return ERROR_UNSUPPORTED_TYPE;
  *value = FromRegSz(data.data(), data.size());
  return ERROR_SUCCESS;
}

LONG RegSetString(HKEY root, const std::string& subKey, const std::string& valueName, const std::string& value) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyEx(root, subKey, &key);
  if (result != ERROR_SUCCESS) return result;
  const std::vector<BYTE> data = ToRegSz(value);
  result = RegSetValueEx(key, valueName, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return result;
}

LONG RegGetDword(HKEY root, const std::string& subKey, const std::string& valueName, DWORD* value) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  const LONG result = ReadValueOfKey(root, subKey, valueName, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_DWORD || data.size() != sizeof(DWORD)) return ERROR_UNSUPPORTED_TYPE;
  *value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
           static_cast<DWORD>(data[3]) << 24;
  return ERROR_SUCCESS;
}

LONG RegSetDword(HKEY root, const std::string& subKey, const std::string& valueName, DWORD value) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyEx(root, subKey, &key);
  if (result != ERROR_SUCCESS) return result;
  const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                        static_cast<BYTE>(value >> 24)};
  result = RegSetValueEx(key, valueName, REG_DWORD, data, sizeof(data));
  RegCloseKey(key);
  return result;
}

LONG RegOverridePredefKey(HKEY hKey, HKEY hNewHKey) {
  if (!IsRoot(hKey)) return ERROR_INVALID_HANDLE;
  HKEY__ target{};
  if (hNewHKey != nullptr && !Resolve(hNewHKey, &target)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(HandleLock());
  auto& overrides = Overrides();
  overrides.erase(std::remove_if(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == hKey; }),
                  overrides.end());
  if (hNewHKey != nullptr) overrides.emplace_back(hKey, std::move(target));
  return ERROR_SUCCESS;
}

void RegistryResetForTesting() { CloseEveryHive(); }
