#include "outside/regsvr/ServerRegistrar.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/base/ModuleLoader.h"
#include "platform/registry/Registry.h"

namespace {
constexpr const char* kUserClassesKey = "Software\\Classes";

std::string HexResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A file named on the command line is that file, never one the loader would find beside this program or
// on the system's search path; the registration records the absolute path it was loaded from.
std::string AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(file, ec);
  return ec ? file : path.lexically_normal().string();
}

// For its lifetime, HKEY_CLASSES_ROOT means the user's own classes in this process.
class CUserClassesOverride {
 public:
  CUserClassesOverride() {
    m_result = RegCreateKeyEx(HKEY_CURRENT_USER, kUserClassesKey, &m_key);
    if (m_result == ERROR_SUCCESS) m_result = RegOverridePredefKey(HKEY_CLASSES_ROOT, m_key);
  }
  ~CUserClassesOverride() {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  CUserClassesOverride(const CUserClassesOverride&) = delete;
  CUserClassesOverride& operator=(const CUserClassesOverride&) = delete;
  LONG Result() const { return m_result; }

 private:
  HKEY m_key = nullptr;
  LONG m_result = ERROR_SUCCESS;
};
}  // namespace

HRESULT CServerRegistrar::Call(const std::string& file, const char* entry, std::string* error) {
  if (m_scope == Scope::Automatic) return CallEntry(AbsolutePath(file), entry, error);
  CUserClassesOverride userClasses;
  if (userClasses.Result() != ERROR_SUCCESS) {
    *error = "the user's classes cannot be opened (error " + std::to_string(userClasses.Result()) + ")";
    return HRESULT_FROM_WIN32(static_cast<DWORD>(userClasses.Result()));
  }
  return CallEntry(AbsolutePath(file), entry, error);
}

HRESULT CServerRegistrar::CallEntry(const std::string& path, const char* entry, std::string* error) {
  HMODULE module = LoadLibrary(path);
  if (module == nullptr) {
    *error = "cannot load: " + GetModuleErrorText();
    return E_FAIL;
  }
  auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  if (call == nullptr) {
    FreeLibrary(module);
    *error = std::string("it has no entry ") + entry + " (not a plug-in that registers itself)";
    return E_FAIL;
  }
  const HRESULT hr = call();
  FreeLibrary(module);
  if (FAILED(hr)) *error = std::string(entry) + " failed with " + HexResult(hr);
  return hr;
}
