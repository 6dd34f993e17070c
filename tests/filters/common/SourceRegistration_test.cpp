// The source libraries' registration: a registered source is listed among the video input devices under
// its filter name, beside filters that are not (Framecatch); unregistering leaves no device entry behind.
#include "filters/common/SourceRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/ModuleLoader.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/filters/common/SourceTestPlugin.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/support/PluginEntry.h"

namespace {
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

std::string InstanceKey(const std::string& instance) {
  return "CLSID\\" + GuidToString(CLSID_VideoInputDeviceCategory) + "\\Instance\\" + instance;
}

class SourceRegistrationTest : public DeviceEnumFixture {};
}  // namespace

TEST_F(SourceRegistrationTest, OnlySourcesAreListedAsVideoInputDevicesAndUnregisteringLeavesNone) {
  ASSERT_EQ(CallPluginEntry(ORN_SOURCE_TEST_PLUGIN, "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallPluginEntry(ORN_FRAMECATCH_PLUGIN, "DllRegisterServer"), S_OK);
  EXPECT_EQ(NamesIn(CLSID_VideoInputDeviceCategory), std::vector<std::string>{"Ornvis Source Registration Test"});
  std::string clsid;
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, InstanceKey("Ornvis Source Registration Test"), "CLSID", &clsid),
            ERROR_SUCCESS);
  EXPECT_EQ(clsid, GuidToString(CLSID_SourceTestPlugin));

  // An entry under the class id, as a registration without an instance name leaves it, goes as well.
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, InstanceKey(GuidToString(CLSID_SourceTestPlugin)), "FriendlyName",
                         "Ornvis Source Registration Test"),
            ERROR_SUCCESS);
  ASSERT_EQ(CallPluginEntry(ORN_SOURCE_TEST_PLUGIN, "DllUnregisterServer"), S_OK);
  EXPECT_TRUE(NamesIn(CLSID_VideoInputDeviceCategory).empty());
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, InstanceKey(GuidToString(CLSID_SourceTestPlugin)), &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_SourceTestPlugin), &key),
            ERROR_FILE_NOT_FOUND);
}
