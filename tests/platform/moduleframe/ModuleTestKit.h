#pragma once
// What the module-frame tests share: a registry of their own per test, the test plug-in loaded by path,
// and questions about whether it is loaded at all.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "tests/platform/moduleframe/TestPlugin.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

inline const char* const kPluginPath = ORN_MODULE_TEST_PLUGIN;

// True while any part of the process holds the plug-in loaded.
inline bool PluginIsLoaded() {
  void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The plug-in loaded by path for the length of a scope, with its entry points.
class CLoadedPlugin {
 public:
  CLoadedPlugin() : m_module(LoadLibrary(kPluginPath)) {}
  ~CLoadedPlugin() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CLoadedPlugin(const CLoadedPlugin&) = delete;
  CLoadedPlugin& operator=(const CLoadedPlugin&) = delete;

  bool Loaded() const { return m_module != nullptr; }

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
    return Entry<HRESULT (*)(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, riid, ppv);
  }
  HRESULT CanUnloadNow() const { return Entry<HRESULT (*)()>("DllCanUnloadNow")(); }
  HRESULT RegisterServer() const { return Entry<HRESULT (*)()>("DllRegisterServer")(); }
  HRESULT UnregisterServer() const { return Entry<HRESULT (*)()>("DllUnregisterServer")(); }

  IClassFactory* Factory(REFCLSID clsid) const {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

 private:
  template <class Fn>
  Fn Entry(const char* name) const {
    auto fn = reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  HMODULE m_module;
};

// Machine-wide state (HKEY_CLASSES_ROOT) in a folder of each test's own, and the plug-in's hook log there.
class ModuleFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    m_env.Set("ORNVIS_ROOT", m_root.c_str());
    m_log = m_root + "/hooks.log";
    m_env.Set(kTestPluginLogVariable, m_log.c_str());
    RegistryResetForTesting();
  }

  void TearDown() override { RegistryResetForTesting(); }

  // The lines the plug-in's load/unload hooks wrote so far.
  std::string HookLog() const {
    std::string text;
    if (FILE* log = std::fopen(m_log.c_str(), "r")) {
      char buf[256];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) text.append(buf, n);
      std::fclose(log);
    }
    return text;
  }

  CTempFolder m_folder{"ornmodule"};
  CScopedEnv m_env;
  std::string m_root;
  std::string m_log;
};
