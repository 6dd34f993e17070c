#pragma once
// One registry hive: a SQLite database of keys and values, shared by every process that opens the same
// file. Each call is one transaction, so a call sees and leaves the hive whole whatever other processes do.
// Paths are hive-relative backslash paths, already normalised (see KeyPath.h); "" is the hive's root key,
// which always exists. Results are Win32 error codes.
//
// A hive whose file cannot be opened (no folder, no permission) reads as empty and refuses writes with
// ERROR_ACCESS_DENIED.
#include <sqlite3.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/registry/HiveStore.h"

class CRegistryHive : public CHiveStore {
 public:
  // Private: only its owner opens the file (the user hive). Shared: others with read rights only read it
  // too (the machine hives).
  enum class Access { Private, Shared };

  // locate names the database file and creates its folder; an empty result means the hive has no home.
  // alwaysPresent are keys the platform always has: they are created whenever the file is opened.
  CRegistryHive(Access access, std::function<std::string()> locate, std::vector<std::string> alwaysPresent);
  ~CRegistryHive() override;
  CRegistryHive(const CRegistryHive&) = delete;
  CRegistryHive& operator=(const CRegistryHive&) = delete;

  LONG KeyExists(const std::string& path) override;
  LONG CreateKey(const std::string& base, const std::string& path) override;
  LONG QueryValue(const std::string& path, const std::string& name, DWORD* type, std::vector<BYTE>* data) override;
  LONG SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LONG DeleteValue(const std::string& path, const std::string& name) override;
  LONG DeleteTree(const std::string& path, bool keepKey) override;
  LONG EnumKey(const std::string& path, DWORD index, std::string* name) override;
  LONG EnumValue(const std::string& path, DWORD index, std::string* name) override;
  LONG CountValues(const std::string& path, DWORD* count) override;

  // True when the file is open for writing (opening it first if need be).
  bool IsWritable();

  // Closes the connection; the next call opens the file that locate names then.
  void Close();

 private:
  LONG Run(bool write, const std::function<LONG(sqlite3*)>& body);
  sqlite3* Connection();
  void Open();

  Access m_access;
  std::function<std::string()> m_locate;
  std::vector<std::string> m_alwaysPresent;
  std::mutex m_lock;
  sqlite3* m_db = nullptr;
  bool m_readOnly = false;
  pid_t m_owner = 0;
};
