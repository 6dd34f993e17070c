/*
 * Answers COM's requests to this plug-in from its template table: a class id is matched to an
 * entry, which a new class factory then wraps, and unloading is decided by the module's own state
 * of objects, factories and locks.
 */
#include "platform/moduleframe/ModuleExports.h"

#include <new>

#include "platform/moduleframe/ClassFactory.h"
#include "platform/moduleframe/ModuleState.h"

namespace {
const CFactoryTemplate* FindTemplate(REFCLSID rclsid) {
  for (int i = 0; i < g_cTemplates; ++i) {
    if (g_Templates[i].IsClassID(rclsid)) return &g_Templates[i];
  }
  return nullptr;
}
}  // namespace

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Checked before the table is searched, so an unsupported interface gives E_NOINTERFACE even for
  // a class that is not listed.
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  const CFactoryTemplate* pTemplate = FindTemplate(rclsid);
  if (pTemplate == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) CClassFactory(pTemplate);
  if (factory == nullptr) return E_OUTOFMEMORY;
  *ppv = static_cast<IClassFactory*>(factory);  // born with the one reference the caller gets
  return S_OK;
}

HRESULT DllCanUnloadNow() { return ModuleIsUnused() ? S_OK : S_FALSE; }

// Weak: a plug-in that registers more than its table defines its own.
__attribute__((weak)) HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
__attribute__((weak)) HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
