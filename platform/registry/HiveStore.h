#pragma once
// What the registry asks of a place that keeps keys and values: one hive file, or the classes view that
// lays the user's classes over the machine's. Paths are store-relative backslash paths, already normalised
// (see KeyPath.h); "" is the store's root key, which always exists. Results are Win32 error codes.
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

class CHiveStore {
 public:
  virtual ~CHiveStore() = default;

  virtual LONG KeyExists(const std::string& path) = 0;
  // Creates path and its missing ancestors; base (an ancestor of path) must still exist.
  virtual LONG CreateKey(const std::string& base, const std::string& path) = 0;
  virtual LONG QueryValue(const std::string& path, const std::string& name, DWORD* type, std::vector<BYTE>* data) = 0;
  virtual LONG SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data,
                        DWORD size) = 0;
  virtual LONG DeleteValue(const std::string& path, const std::string& name) = 0;
  // Removes everything below path and path's values; the key itself too unless keepKey.
  virtual LONG DeleteTree(const std::string& path, bool keepKey) = 0;
  // Subkeys in case-insensitive name order; values in the order they were first set.
  virtual LONG EnumKey(const std::string& path, DWORD index, std::string* name) = 0;
  virtual LONG EnumValue(const std::string& path, DWORD index, std::string* name) = 0;
  virtual LONG CountValues(const std::string& path, DWORD* count) = 0;
};
