#include "platform/com/ClassTable.h"

#include <map>
#include <mutex>

#include "platform/com/InprocServer.h"

namespace {
struct ClassTable {
  std::mutex lock;
  std::map<CLSID, ClassCreator> creators;
};

// Built on first use: classes register themselves from static initialisers of other files, whose order
// against this one is not fixed. Never destroyed, so late callers at exit still find it.
ClassTable& Table() {
  static auto* table = new ClassTable();
  return *table;
}

ClassCreator FindCreator(REFCLSID rclsid) {
  ClassTable& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.creators.find(rclsid);
  return it == table.creators.end() ? ClassCreator{} : it->second;
}
}  // namespace

void RegisterBuiltinClass(REFCLSID rclsid, ClassCreator creator) {
  ClassTable& table = Table();
  std::lock_guard guard(table.lock);
  table.creators[rclsid] = std::move(creator);
}

void UnregisterBuiltinClass(REFCLSID rclsid) {
  ClassTable& table = Table();
  std::lock_guard guard(table.lock);
  table.creators.erase(rclsid);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if ((dwClsContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  // Called outside the table's lock: a creator may create or register other classes.
  ClassCreator creator = FindCreator(rclsid);
  if (!creator) {
    // Not built in: a plug-in library registered as the class's in-process server may serve it.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    return CreateInprocServerInstance(rclsid, pUnkOuter, riid, ppv);
  }
  HRESULT hr = creator(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
