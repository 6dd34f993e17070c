// Framecatch as the program meets it: a library that registers itself, after which the filter is created by
// its class id alone, the library loaded for it and let go after the last release. It never shows up as a
// capture device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/Framecatch.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/InprocServer.h"
#include "platform/dshow/CategoryGuids.h"
#include "platform/dshow/FilterInterfaces.h"
#include "tests/platform/dshow/DeviceTestKit.h"

namespace {
constexpr char kPluginPath[] = ORN_FRAMECATCH_PLUGIN;

bool PluginIsLoaded() {
  void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Loads the library by path, calls one of its registration entry points and lets it go again.
HRESULT CallRegistration(const char* entry) {
  HMODULE module = LoadLibrary(kPluginPath);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

// The friendly names a category lists, without binding to anything.
std::vector<std::string> NamesIn(REFGUID category) {
  std::vector<std::string> names;
  IEnumMoniker* monikers = nullptr;
  if (EnumerateCategory(category, &monikers) != S_OK) return names;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    names.push_back(ReadProperty(moniker, u"FriendlyName").value_or("?"));
    moniker->Release();
  }
  monikers->Release();
  return names;
}

HRESULT CreateFramecatch(IFramecatch** framecatch) {
  return CoCreateInstance(CLSID_OrnFramecatchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFramecatch,
                          reinterpret_cast<void**>(framecatch));
}

class FramecatchRegistrationTest : public DeviceEnumFixture {};
}  // namespace

TEST_F(FramecatchRegistrationTest, RegisteredFilterIsCreatedByClassIdAndItsLibraryUnloadsAfterTheLastRelease) {
  IFramecatch* framecatch = nullptr;
  EXPECT_EQ(CreateFramecatch(&framecatch), REGDB_E_CLASSNOTREG) << "not yet registered";

  ASSERT_EQ(CallRegistration("DllRegisterServer"), S_OK);
  ASSERT_FALSE(PluginIsLoaded());

  ASSERT_EQ(CreateFramecatch(&framecatch), S_OK);
  EXPECT_TRUE(PluginIsLoaded());
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(framecatch->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_OrnFramecatchFilter);
  framecatch->SetInputSize(640, 480);
  SIZE size{};
  framecatch->GetInputSize(&size);
  EXPECT_EQ(size.cx, 640);
  filter->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(PluginIsLoaded()) << "a reference is still held";

  framecatch->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());
}

TEST_F(FramecatchRegistrationTest, ListedAsAFilterButNeverAsAVideoInputDevice) {
  ASSERT_EQ(CallRegistration("DllRegisterServer"), S_OK);
  const std::vector<std::string> filters = NamesIn(CLSID_LegacyAmFilterCategory);
  EXPECT_NE(std::find(filters.begin(), filters.end(), "Ornvis Video Grabber"), filters.end());
  EXPECT_TRUE(NamesIn(CLSID_VideoInputDeviceCategory).empty());
  std::string name;
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_OrnFramecatchFilter), "", &name),
            ERROR_SUCCESS);
  EXPECT_EQ(name, "Ornvis Video Grabber");

  ASSERT_EQ(CallRegistration("DllUnregisterServer"), S_OK);
  EXPECT_TRUE(NamesIn(CLSID_LegacyAmFilterCategory).empty());
  IFramecatch* framecatch = nullptr;
  EXPECT_EQ(CreateFramecatch(&framecatch), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(PluginIsLoaded());
}
