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
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/support/PluginEntry.h"

namespace {
const char* const kPluginPath = ORN_FRAMECATCH_PLUGIN;

// The friendly names a category lists, without binding to anything.
std::vector<std::string> NamesIn(REFGUID category) {
  std::vector<std::string> names;
  IEnumMoniker* monikers = nullptr;
  // Anything but S_OK, S_FALSE included, counts as an empty category, and the enumerator is not
  // touched.
  if (EnumerateCategory(category, &monikers) != S_OK) return names;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    // An entry without a readable name is listed as "?" instead of being left out, so the checks
    // for an empty category still notice it. The loop owns each moniker it gets and releases it.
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

  ASSERT_EQ(CallPluginEntry(kPluginPath, "DllRegisterServer"), S_OK);
  // Registering needs the library loaded for a moment. It has to be gone again here, or finding it
  // loaded after the creation below would prove nothing.
  ASSERT_FALSE(PluginIsLoaded(kPluginPath));

  ASSERT_EQ(CreateFramecatch(&framecatch), S_OK);
  EXPECT_TRUE(PluginIsLoaded(kPluginPath));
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
  // Frees only libraries that report no more use. One of the two references is gone, but
  // `framecatch` still keeps the object, and so the library, alive.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(PluginIsLoaded(kPluginPath)) << "a reference is still held";

  framecatch->Release();
  // The last Release destroys the filter but does not itself unload the library; this call does.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded(kPluginPath));
}

TEST_F(FramecatchRegistrationTest, ListedAsAFilterButNeverAsAVideoInputDevice) {
  // Registration has to write two things, both checked here: the entry in the filter category and
  // the class id's key with its name.
  ASSERT_EQ(CallPluginEntry(kPluginPath, "DllRegisterServer"), S_OK);
  const std::vector<std::string> filters = NamesIn(CLSID_LegacyAmFilterCategory);
  EXPECT_NE(std::find(filters.begin(), filters.end(), "Ornvis Video Grabber"), filters.end());
  EXPECT_TRUE(NamesIn(CLSID_VideoInputDeviceCategory).empty());
  std::string name;
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_OrnFramecatchFilter), "", &name),
            ERROR_SUCCESS);
  EXPECT_EQ(name, "Ornvis Video Grabber");

  // Unregistering must take both back. With the class id gone, the creation below fails before any
  // library is loaded.
  ASSERT_EQ(CallPluginEntry(kPluginPath, "DllUnregisterServer"), S_OK);
  EXPECT_TRUE(NamesIn(CLSID_LegacyAmFilterCategory).empty());
  IFramecatch* framecatch = nullptr;
  EXPECT_EQ(CreateFramecatch(&framecatch), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(PluginIsLoaded(kPluginPath));
}
