#pragma once
// CServerRegistrar: what the platform's register-server tool does for one plug-in file. It loads the file
// by its path, calls its DllRegisterServer or DllUnregisterServer and lets the file go again, and says in
// one line what failed: the file that would not load (with the loader's words), the entry it lacks, or the
// entry's result.
#include <string>

#include "platform/base/WinTypes.h"

class CServerRegistrar {
 public:
  enum class Scope {
    Automatic,  // the registry's own choice: the machine's classes where this process may write them
    User,       // the user's own classes (HKEY_CURRENT_USER "Software\Classes"), whatever the machine allows
  };

  explicit CServerRegistrar(Scope scope) : m_scope(scope) {}

  // S_OK when the entry succeeded; otherwise its result (E_FAIL when the file or the entry is missing),
  // with *error telling which.
  HRESULT Register(const std::string& file, std::string* error) { return Call(file, "DllRegisterServer", error); }
  HRESULT Unregister(const std::string& file, std::string* error) {
    return Call(file, "DllUnregisterServer", error);
  }

 private:
  HRESULT Call(const std::string& file, const char* entry, std::string* error);
  HRESULT CallEntry(const std::string& path, const char* entry, std::string* error);

  Scope m_scope;
};
