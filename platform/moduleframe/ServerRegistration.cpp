// Self-registration from the factory-template table (AMovieDllRegisterServer2).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/base/ModuleLoader.h"
#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/moduleframe/ModuleExports.h"
#include "platform/registry/Registry.h"

namespace {
HRESULT FromRegistry(LONG result) { return HRESULT_FROM_WIN32(static_cast<DWORD>(result)); }

bool IsGone(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

std::string ClassKey(const CFactoryTemplate& entry) { return "CLSID\\" + GuidToString(*entry.m_ClsID); }

// The file the kernel mapped at the address, absolute whatever path the library was loaded by.
std::string MappedFileOf(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long low = 0;
    unsigned long high = 0;
    int pathStart = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %n", &low, &high, &pathStart) >= 2 && where >= low &&
        where < high && pathStart > 0 && line[static_cast<std::size_t>(pathStart)] == '/')
      return line.substr(static_cast<std::size_t>(pathStart));
  }
  return std::string();
}

// The path of the library this frame is linked into, which the class's in-process server entry names. It
// must be absolute: the entry is read from any working folder. The loader keeps a library loaded by a
// relative path under that relative name, so then the mapping tells.
std::string ThisLibraryPath() {
  static const char anchor = 0;
  const std::string path = GetModuleFileNameOfAddress(&anchor);
  return !path.empty() && path.front() == '/' ? path : MappedFileOf(&anchor);
}

HRESULT RegisterServer(const CFactoryTemplate& entry, const std::string& libraryPath) {
  const std::string key = ClassKey(entry);
  const std::string name = entry.m_Name != nullptr ? Utf16ToUtf8(entry.m_Name) : std::string();
  LONG result = RegSetString(HKEY_CLASSES_ROOT, key, "", name);
  if (result == ERROR_SUCCESS) result = RegSetString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", libraryPath);
  if (result == ERROR_SUCCESS)
    result = RegSetString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", "Both");
  return FromRegistry(result);
}

HRESULT UnregisterServer(const CFactoryTemplate& entry) {
  const HRESULT hr = FromRegistry(RegDeleteTree(HKEY_CLASSES_ROOT, ClassKey(entry)));
  return IsGone(hr) ? S_OK : hr;
}

HRESULT RegisterFilter(IFilterMapper2* mapper, const CFactoryTemplate& entry) {
  const AMOVIESETUP_FILTER& setup = *entry.m_pAMovieSetup_Filter;
  const REGFILTER2 rf2{1, setup.dwMerit, setup.nPins, setup.lpPin};
  return mapper->RegisterFilter(*setup.clsID, setup.strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
}

HRESULT UnregisterFilter(IFilterMapper2* mapper, const CFactoryTemplate& entry) {
  const HRESULT hr =
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *entry.m_pAMovieSetup_Filter->clsID);
  return IsGone(hr) ? S_OK : hr;
}

bool HasSetupRecords() {
  for (int i = 0; i < g_cTemplates; ++i) {
    if (g_Templates[i].m_pAMovieSetup_Filter != nullptr) return true;
  }
  return false;
}

HRESULT RegisterFilters(BOOL bRegister) {
  if (!HasSetupRecords()) return S_OK;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
    if (g_Templates[i].m_pAMovieSetup_Filter == nullptr) continue;
    hr = bRegister ? RegisterFilter(mapper, g_Templates[i]) : UnregisterFilter(mapper, g_Templates[i]);
  }
  SafeRelease(mapper);
  return hr;
}

HRESULT RegisterServers(BOOL bRegister) {
  const std::string libraryPath = ThisLibraryPath();
  if (bRegister && libraryPath.empty()) return E_FAIL;
  HRESULT hr = S_OK;
  for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i)
    hr = bRegister ? RegisterServer(g_Templates[i], libraryPath) : UnregisterServer(g_Templates[i]);
  return hr;
}
}  // namespace

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
  // Classes before filters when registering; filters before classes when unregistering, so that a
  // registered filter always names a class that is registered.
  if (bRegister) {
    const HRESULT hr = RegisterServers(TRUE);
    return FAILED(hr) ? hr : RegisterFilters(TRUE);
  }
  const HRESULT hr = RegisterFilters(FALSE);
  return FAILED(hr) ? hr : RegisterServers(FALSE);
}
