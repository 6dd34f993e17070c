#pragma once
// A plug-in's exported entry called the way an installer calls it: the library is loaded by path for the
// call and let go right after, and whether a library is still loaded is asked without loading it.
#include <dlfcn.h>

#include "platform/base/ModuleLoader.h"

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
