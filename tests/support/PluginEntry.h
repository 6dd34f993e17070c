#pragma once
// A plug-in's exported entry called the way an installer calls it: the library is loaded by path for the
// call and let go right after, and whether a library is still loaded is asked without loading it.
#include <dlfcn.h>

#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"

// The entry's result; E_FAIL when the library or the entry cannot be found.
inline HRESULT CallPluginEntry(const char* path, const char* entry) {
  HMODULE module = LoadLibrary(path);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

inline bool PluginIsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// An object of clsid made through a library's class factory and queried for iid (one reference, the
// caller's), as the program makes the filters it loads by file name. getClassObject is the library's
// "DllGetClassObject" (from GetProcAddress or dlsym); NULL when it is missing or does not serve the class.
template <class I>
I* CreateThroughClassFactory(void* getClassObject, REFCLSID clsid, REFIID iid) {
  if (getClassObject == nullptr) return nullptr;
  auto entry = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(getClassObject);
  IClassFactory* factory = nullptr;
  if (entry(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  I* object = nullptr;
  factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}
