#include "platform/com/InprocServer.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"

namespace {
struct LoadedServer {
  HMODULE module;
  PFN_DllGetClassObject getClassObject;
  PFN_DllCanUnloadNow canUnloadNow;  // NULL: the server never asks to be unloaded
};

// Recursive: a server's factory may itself create objects of other registered servers.
struct ServerTable {
  std::recursive_mutex lock;
  std::vector<LoadedServer> servers;
};

// Never destroyed: servers stay loaded to the end of the process unless freed explicitly.
ServerTable& Table() {
  static auto* table = new ServerTable();
  return *table;
}

bool ReadServerPath(REFCLSID rclsid, std::string* path) {
  const std::string key = "CLSID\\" + GuidToString(rclsid) + "\\InprocServer32";
  return RegGetString(HKEY_CLASSES_ROOT, key, "", path) == ERROR_SUCCESS && !path->empty();
}

// The table's entry for the library, loading it when it is not loaded yet. Called under the table's lock.
HRESULT FindOrLoadServer(ServerTable& table, const std::string& path, LoadedServer* server) {
  HMODULE module = LoadLibrary(path);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  for (const LoadedServer& loaded : table.servers) {
    if (loaded.module == module) {
      FreeLibrary(module);  // the table holds one reference per server, no more
      *server = loaded;
      return S_OK;
    }
  }
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  *server = {module, getClassObject, canUnloadNow};
  table.servers.push_back(*server);
  return S_OK;
}
}  // namespace

HRESULT CreateInprocServerInstance(REFCLSID rclsid, IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::string path;
  if (!ReadServerPath(rclsid, &path)) return REGDB_E_CLASSNOTREG;

  // Servers whose objects are all gone are freed first, so a library is never kept just because it was
  // used once, and a new object of such a library starts from a fresh load.
  CoFreeUnusedLibraries();

  ServerTable& table = Table();
  // Held while the object is created, so the sweep cannot free the library between its factory's
  // creation and the object's.
  std::lock_guard guard(table.lock);
  LoadedServer server{};
  HRESULT hr = FindOrLoadServer(table, path, &server);
  if (FAILED(hr)) return hr;
  IClassFactory* factory = nullptr;
  hr = server.getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  ServerTable& table = Table();
  std::vector<HMODULE> unused;
  {
    std::lock_guard guard(table.lock);
    auto& servers = table.servers;
    for (auto it = servers.begin(); it != servers.end();) {
      if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
        unused.push_back(it->module);
        it = servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: the library's unload hooks may create or release objects of other servers.
  for (HMODULE module : unused) FreeLibrary(module);
}

// Inside the platform library the call reaches the platform's own counter, never a plug-in's.
