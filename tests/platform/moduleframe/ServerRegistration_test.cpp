// Self-registration of a plug-in built on the module frame: the class's in-process server entry, its
// filter entry, and the video input device entry through which other programs see it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/com/InprocServer.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "tests/platform/moduleframe/ModuleTestKit.h"

namespace {
// The FriendlyName of every device the system device enumerator lists in the category, with its moniker.
struct Listed {
  std::string name;
  IMoniker* moniker;
};

std::string FriendlyName(IMoniker* moniker) {
  std::string name;
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return name;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr))) name = BstrToUtf8(value.bstrVal);
  VariantClear(&value);
  bag->Release();
  return name;
}

// Each listed moniker keeps its reference until ReleaseAll.
std::vector<Listed> ListVideoInputs() {
  std::vector<Listed> listed;
  ICreateDevEnum* devEnum = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devEnum)),
            S_OK);
  IEnumMoniker* monikers = nullptr;
  const HRESULT hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
  devEnum->Release();
  if (hr != S_OK) return listed;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) listed.push_back({FriendlyName(moniker), moniker});
  monikers->Release();
  return listed;
}

void ReleaseAll(std::vector<Listed>& listed) {
  for (Listed& l : listed) l.moniker->Release();
  listed.clear();
}

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_TestPluginSource); }

const std::string kSourceName = "Ornvis Module Frame Test Source";
}  // namespace

using ServerRegistrationTest = ModuleFrameFixture;

TEST_F(ServerRegistrationTest, RegisteredSourceIsListedAsVideoInputAndBindsThroughItsLibrary) {
  {
    CLoadedPlugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    ASSERT_EQ(plugin.RegisterServer(), S_OK);
  }
  ASSERT_FALSE(PluginIsLoaded());

  std::vector<Listed> listed = ListVideoInputs();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, kSourceName);

  // Binding creates the object through the class registration, which loads the library by its path.
  ITestPluginObject* object = nullptr;
  ASSERT_EQ(listed[0].moniker->BindToObject(nullptr, nullptr, IID_ITestPluginObject,
                                            reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_TRUE(PluginIsLoaded());
  EXPECT_EQ(object->SerialInThisLoad(), 1);
  object->Release();
  ReleaseAll(listed);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(PluginIsLoaded());
}

TEST_F(ServerRegistrationTest, RegistrationWritesTheClassAndFilterEntriesAndUnregistrationRemovesThem) {
  CLoadedPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  ASSERT_EQ(plugin.RegisterServer(), S_OK);

  std::string value;
  ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, ClassKey(), "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, kSourceName);
  ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, ClassKey() + "\\InprocServer32", "", &value), ERROR_SUCCESS);
  EXPECT_EQ(std::filesystem::canonical(value), std::filesystem::canonical(kPluginPath));
  ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, ClassKey() + "\\InprocServer32", "ThreadingModel", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "Both");
  // The classes without a setup record are COM classes only.
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestPluginFailing), "", &value),
            ERROR_SUCCESS);

  // The setup record reaches the filter list the graph builds connections from.
  const std::vector<RegisteredFilter> filters = ListRegisteredFilters(0);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].clsid, CLSID_TestPluginSource);
  EXPECT_EQ(filters[0].name, kSourceName);
  EXPECT_EQ(filters[0].merit, MERIT_DO_NOT_USE);
  ASSERT_EQ(filters[0].pins.size(), 1u);
  EXPECT_TRUE(filters[0].pins[0].output);
  ASSERT_EQ(filters[0].pins[0].mediaTypes.size(), 1u);
  EXPECT_EQ(filters[0].pins[0].mediaTypes[0].majorType, MEDIATYPE_Video);
  EXPECT_EQ(filters[0].pins[0].mediaTypes[0].subType, GUID_NULL);

  ASSERT_EQ(plugin.UnregisterServer(), S_OK);
  std::vector<Listed> listed = ListVideoInputs();
  EXPECT_TRUE(listed.empty());
  ReleaseAll(listed);
  EXPECT_TRUE(ListRegisteredFilters(0).empty());
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, ClassKey(), "", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestPluginFailing), "", &value),
            ERROR_FILE_NOT_FOUND);
  ITestPluginObject* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestPluginSource, nullptr, CLSCTX_INPROC_SERVER, IID_ITestPluginObject,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);

  // Registering again after an unregistration works as the first time.
  ASSERT_EQ(plugin.RegisterServer(), S_OK);
  listed = ListVideoInputs();
  EXPECT_EQ(listed.size(), 1u);
  ReleaseAll(listed);
}

// Registered from a relative path, the server entry still names the library absolutely.
TEST_F(ServerRegistrationTest, ServerPathIsAbsoluteWhenLoadedByARelativePath) {
  const std::filesystem::path plugin(kPluginPath);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(plugin.parent_path());
  HMODULE module = LoadLibrary("./" + plugin.filename().string());
  std::filesystem::current_path("/");
  ASSERT_NE(module, nullptr);
  auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  EXPECT_EQ(registerServer(), S_OK);
  FreeLibrary(module);
  std::filesystem::current_path(saved);

  std::string value;
  ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, ClassKey() + "\\InprocServer32", "", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.front(), '/');
  EXPECT_EQ(std::filesystem::canonical(value), std::filesystem::canonical(plugin));
}
