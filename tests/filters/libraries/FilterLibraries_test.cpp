// The five filter libraries as an installer and other programs meet them: once all five are registered,
// exactly the three sources are listed among the video input devices under their filter names, and
// binding a listed device gives that source with its "~Capture" pin and its own interface on the filter;
// unregistering takes everything away again, and no library stays loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/Feedgate.h"
#include "include/Screenline.h"
#include "include/Stillcast.h"
#include "platform/com/InprocServer.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/registry/Registry.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/PluginEntry.h"
#include "tests/support/RegistryNames.h"

namespace {

struct SourceLibrary {
  const char* path;
  const char* name;
  IID iid;  // the source's own interface
  GUID subtype;
};
const SourceLibrary kSources[] = {
    {ORN_SCREENLINE_PLUGIN, "Ornvis Desktop Filter", IID_IScreenline, MEDIASUBTYPE_RGB32},
    {ORN_STILLCAST_PLUGIN, "Ornvis Image Filter", IID_IStillcast, MEDIASUBTYPE_RGB24},
    {ORN_FEEDGATE_PLUGIN, "Ornvis Video Filter Recorder", IID_IFeedgate, MEDIASUBTYPE_RGB24},
};
const char* const kLibraries[] = {ORN_FEEDGATE_PLUGIN, ORN_SCREENLINE_PLUGIN, ORN_STILLCAST_PLUGIN,
                                  ORN_FRAMECATCH_PLUGIN, ORN_INSETMIX_PLUGIN};

// Binds the video input device listed under that name; NULL when it is not listed.
CGraphRef<IBaseFilter> BindDevice(const std::string& wanted, std::vector<std::string>* listed) {
  CGraphRef<IBaseFilter> filter;
  IEnumMoniker* monikers = nullptr;
  if (EnumerateCategory(CLSID_VideoInputDeviceCategory, &monikers) != S_OK) return filter;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    const std::string name = ReadProperty(moniker, u"FriendlyName").value_or("?");
    listed->push_back(name);
    if (name == wanted) moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void());
    moniker->Release();
  }
  monikers->Release();
  return filter;
}

// Every value under a key of the registry, as "path=name", depth first.
void CollectValues(HKEY root, const std::string& path, std::vector<std::string>* out) {
  for (const std::string& name : ValuesOf(root, path)) out->push_back(path + "=" + name);
  for (const std::string& child : SubkeysOf(root, path))
    CollectValues(root, path.empty() ? child : path + "\\" + child, out);
}

class FilterLibrariesTest : public DeviceEnumFixture {};

}  // namespace

TEST_F(FilterLibrariesTest, ExactlyTheThreeSourcesAreVideoInputDevicesUntilUnregistered) {
  for (const char* library : kLibraries) ASSERT_EQ(CallPluginEntry(library, "DllRegisterServer"), S_OK) << library;
  for (const SourceLibrary& library : kSources) {
    std::vector<std::string> listed;
    {
      CGraphRef<IBaseFilter> filter = BindDevice(library.name, &listed);
      ASSERT_TRUE(filter) << library.name;
      CLSID clsid{};
      EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
      IUnknown* own = nullptr;
      ASSERT_EQ(filter->QueryInterface(library.iid, reinterpret_cast<void**>(&own)), S_OK) << library.name;
      own->Release();

      CGraphRef<IPin> pin = FirstPin(filter.get(), PINDIR_OUTPUT);
      ASSERT_TRUE(pin);
      PIN_INFO info{};
      ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
      EXPECT_EQ(std::u16string(info.achName), u"~Capture");
      if (info.pFilter != nullptr) info.pFilter->Release();
      AM_MEDIA_TYPE* pmt = nullptr;
      ASSERT_EQ(Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig)->GetFormat(&pmt), S_OK);
      EXPECT_EQ(pmt->subtype, library.subtype) << library.name;
      DeleteMediaType(pmt);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Ornvis Desktop Filter", "Ornvis Image Filter",
                                                 "Ornvis Video Filter Recorder"}));
  }
  CoFreeUnusedLibraries();

  for (const char* library : kLibraries) ASSERT_EQ(CallPluginEntry(library, "DllUnregisterServer"), S_OK) << library;
  std::vector<std::string> listed;
  EXPECT_FALSE(BindDevice("Ornvis Image Filter", &listed));
  EXPECT_TRUE(listed.empty());
  std::vector<std::string> left;
  CollectValues(HKEY_CLASSES_ROOT, "", &left);
  EXPECT_TRUE(left.empty()) << left.size() << " values left, the first " << (left.empty() ? "" : left.front());
  for (const char* library : kLibraries) EXPECT_FALSE(PluginIsLoaded(library)) << library;
}
