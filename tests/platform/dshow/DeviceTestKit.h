/*
 * Puts fake devices behind a device category and reads them back through the real enumeration
 * path. TestDeviceEntry pairs three strings with a factory for a CTestDevice, and ListCategory
 * walks the monikers, reads their property bags and binds each one. The id given to the entry
 * comes back from the bound object, which ties a listing to the device it creates. The fixture
 * gives the registry a temporary root before each test and afterwards removes the providers added
 * through AddProvider.
 */
#pragma once
// What the device enumeration tests share: a hermetic registry, a fake device object, and a reader that
// turns a category listing into plain values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

inline constexpr IID IID_ITestDevice = MakeGuid("6F1D0C12-0000-4000-8000-000000000001");

struct ITestDevice : public IUnknown {
  virtual int Id() = 0;
};

class CTestDevice : public CUnknownImpl<ComInterface<ITestDevice, IID_ITestDevice>> {
 public:
  explicit CTestDevice(int id) : m_id(id) {}
  int Id() override { return m_id; }

 private:
  int m_id;
};

// The factory runs after this function has returned, so the lambda keeps its own copy of id. Each
// bind creates a new object with that same id.
inline DeviceEntry TestDeviceEntry(std::string friendlyName, std::string description, std::string devicePath,
                                   int id) {
  return {std::move(friendlyName), std::move(description), std::move(devicePath),
          [id](REFIID riid, void** ppv) { return CreateComObject<CTestDevice>(riid, ppv, id); }};
}

// One moniker's properties as read back, and the id of the object it binds to (-1: binding failed).
struct ListedDevice {
  std::optional<std::string> friendlyName;
  std::optional<std::string> description;
  std::optional<std::string> devicePath;
  int id = -1;
  HRESULT bindResult = S_OK;
};

// Gives nullopt both when there is no property bag and when the property cannot be read, which
// keeps a missing property apart from an empty one.
inline std::optional<std::string> ReadProperty(IMoniker* moniker, const char16_t* name) {
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
    return std::nullopt;
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = bag->Read(name, &value, nullptr);
  bag->Release();
  if (FAILED(hr)) return std::nullopt;
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(value.vt, VT_BSTR);
  // The text is copied out before VariantClear frees the BSTR.
  std::string text = BstrToUtf8(value.bstrVal);
  VariantClear(&value);
  return text;
}

inline ListedDevice DescribeMoniker(IMoniker* moniker) {
  ListedDevice device;
  device.friendlyName = ReadProperty(moniker, u"FriendlyName");
  device.description = ReadProperty(moniker, u"Description");
  device.devicePath = ReadProperty(moniker, u"DevicePath");
  ITestDevice* object = nullptr;
  // If binding fails, id stays -1 and bindResult tells why, so the device is still listed with its
  // properties.
  device.bindResult = moniker->BindToObject(nullptr, nullptr, IID_ITestDevice, reinterpret_cast<void**>(&object));
  if (SUCCEEDED(device.bindResult) && object != nullptr) {
    device.id = object->Id();
    object->Release();
  }
  return device;
}

// The enumerator's answer for a category, checked for the platform's contract on the way.
inline HRESULT EnumerateCategory(REFGUID category, IEnumMoniker** monikers) {
  ICreateDevEnum* devEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum));
  if (FAILED(hr)) return hr;
  *monikers = reinterpret_cast<IEnumMoniker*>(0x1);  // must be overwritten on every path
  hr = devEnum->CreateClassEnumerator(category, monikers, 0);
  // The enumerator in monikers must keep working after its creator is released here.
  devEnum->Release();
  return hr;
}

inline std::vector<ListedDevice> ListCategory(REFGUID category) {
  std::vector<ListedDevice> devices;
  IEnumMoniker* monikers = nullptr;
  const HRESULT hr = EnumerateCategory(category, &monikers);
  // An empty category gives S_FALSE, which passes SUCCEEDED, with a null enumerator. Testing for
  // failure only would go on to call Next on null. An error code also ends in an empty list, but
  // fails the test.
  if (hr != S_OK) {
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(monikers, nullptr);
    return devices;
  }
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    devices.push_back(DescribeMoniker(moniker));
    moniker->Release();
  }
  monikers->Release();
  return devices;
}

// Every test gets machine-wide state (where HKEY_CLASSES_ROOT lives) in a folder of its own.
class DeviceEnumFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its own
    // folder. The variable is set before the reset, so that the registry starts over with the new
    // root.
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    m_env.Set("ORNVIS_ROOT", m_root.c_str());
    RegistryResetForTesting();
  }

  void TearDown() override {
    // Providers are registered for the whole process. One left behind could turn up in the
    // listings of later tests.
    for (int token : m_tokens) UnregisterDeviceCategoryProvider(token);
    RegistryResetForTesting();
  }

  int AddProvider(REFGUID category, DeviceCategoryProvider provider) {
    m_tokens.push_back(RegisterDeviceCategoryProvider(category, std::move(provider)));
    return m_tokens.back();
  }

  // Members are destroyed in reverse order, so the folder outlasts m_env, which points the
  // registry at it.
  CTempFolder m_folder{"orndevenum"};
  CScopedEnv m_env;
  std::string m_root;
  std::vector<int> m_tokens;
};
