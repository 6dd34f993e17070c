/*
 * Checks that filters registered under a category's Instance key in the registry are listed as
 * devices and can be bound. Each test writes instance keys, lists the category, and looks at the
 * names, the bind results and the id of the bound device. Registry entries and class registrations
 * are separate: an instance is listed even while its class has no server.
 */
#include "platform/dshow/graph/RegistryDeviceProvider.h"

#include "tests/platform/dshow/DeviceTestKit.h"

namespace {
constexpr GUID kCategory = MakeGuid("6F1D0C14-0000-4000-8000-000000000001");
constexpr CLSID kFilterClass = MakeGuid("6F1D0C14-0000-4000-8000-0000000000F1");

std::string InstanceKey(const std::string& name) {
  return "CLSID\\" + GuidToString(kCategory) + "\\Instance\\" + name;
}

// What a filter's registration writes for one instance.
void RegisterInstance(const std::string& keyName, const std::string& friendlyName, const std::string& clsid) {
  // An ASSERT in a helper returns from the helper only; the calling test goes on.
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, InstanceKey(keyName), "FriendlyName", friendlyName), ERROR_SUCCESS);
  // An empty class id leaves the value unwritten, which makes the provider fall back on the key
  // name.
  if (!clsid.empty()) {
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, InstanceKey(keyName), "CLSID", clsid), ERROR_SUCCESS);
  }
}

class RegistryDeviceProviderTest : public DeviceEnumFixture {
 protected:
  void TearDown() override {
    // The class must not stay behind, since the first test expects it to be unregistered at its
    // start.
    UnregisterBuiltinClass(kFilterClass);
    DeviceEnumFixture::TearDown();
  }
};
}  // namespace

TEST_F(RegistryDeviceProviderTest, RegisteredInstanceIsListedAndBindsThroughItsClass) {
  RegisterInstance(GuidToString(kFilterClass), "Framecatch", GuidToString(kFilterClass));
  std::vector<ListedDevice> devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, "Framecatch");
  EXPECT_EQ(devices[0].description, std::nullopt);
  // No server for the class yet.
  EXPECT_EQ(devices[0].bindResult, REGDB_E_CLASSNOTREG);

  RegisterBuiltinClass(kFilterClass, [](IUnknown*, REFIID riid, void** ppv) {
    // The id 7 given here is what shows later that the device was made by this factory.
    return CreateComObject<CTestDevice>(riid, ppv, 7);
  });
  devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, 7);
}

TEST_F(RegistryDeviceProviderTest, ClassIdComesFromTheValueElseTheKeyName) {
  RegisterBuiltinClass(kFilterClass, [](IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CTestDevice>(riid, ppv, 7);
  });
  // This key name is no GUID, so the class can come from the value alone, and the lower-case
  // digits show that it is parsed and not compared as text.
  RegisterInstance("named by value", "By value", "{6f1d0c14-0000-4000-8000-0000000000f1}");
  RegisterInstance(GuidToString(kFilterClass), "By key", "");
  RegisterInstance("no class at all", "Unusable", "");
  RegisterInstance("bad class", "Unusable too", "{not-a-class}");

  std::vector<ListedDevice> devices = ListCategory(kCategory);
  // Four keys were written but two are listed: one of the others has no class id in value or name,
  // and the last has a value that does not parse.
  ASSERT_EQ(devices.size(), 2u);
  for (const ListedDevice& d : devices) {
    EXPECT_TRUE(d.friendlyName == "By value" || d.friendlyName == "By key") << *d.friendlyName;
    EXPECT_EQ(d.id, 7);
  }
}

TEST_F(RegistryDeviceProviderTest, RegistryInstancesComeBeforeProviderDevicesAndGoWithTheirKey) {
  RegisterInstance(GuidToString(kFilterClass), "Framecatch", GuidToString(kFilterClass));
  AddProvider(kCategory, [] { return std::vector<DeviceEntry>{TestDeviceEntry("Webcam", "", "", 1)}; });
  std::vector<ListedDevice> devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].friendlyName, "Framecatch");
  EXPECT_EQ(devices[1].friendlyName, "Webcam");

  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, InstanceKey(GuidToString(kFilterClass))), ERROR_SUCCESS);
  // Listing again reads the registry afresh, so the deleted instance is gone while the provider's
  // device stays.
  devices = ListCategory(kCategory);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, "Webcam");
}
