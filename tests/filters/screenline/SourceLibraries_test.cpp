// The desktop and still-image libraries as other programs meet them: once registered, both are listed among
// the video input devices under their filter names, and binding a listed device gives that source with
// its "~Capture" pin and its own interface on the filter; unregistering takes both out of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/Screenline.h"
#include "include/Stillcast.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/InprocServer.h"
#include "platform/dshow/AmMediaType.h"
#include "platform/dshow/CategoryGuids.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {

struct SourceLibrary {
  const char* path;
  const char* name;
  IID iid;  // the source's own interface
  GUID subtype;
};
const SourceLibrary kLibraries[] = {
    {ORN_SCREENLINE_PLUGIN, "Ornvis Desktop Filter", IID_IScreenline, MEDIASUBTYPE_RGB32},
    {ORN_STILLCAST_PLUGIN, "Ornvis Image Filter", IID_IStillcast, MEDIASUBTYPE_RGB24},
};

HRESULT CallEntry(const char* path, const char* entry) {
  HMODULE module = LoadLibrary(path);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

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

class SourceLibrariesTest : public DeviceEnumFixture {};

}  // namespace

TEST_F(SourceLibrariesTest, RegisteredSourcesAreVideoInputDevicesUntilUnregistered) {
  for (const SourceLibrary& library : kLibraries) ASSERT_EQ(CallEntry(library.path, "DllRegisterServer"), S_OK);
  for (const SourceLibrary& library : kLibraries) {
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
    EXPECT_EQ(listed, (std::vector<std::string>{"Ornvis Desktop Filter", "Ornvis Image Filter"}));
  }
  CoFreeUnusedLibraries();

  for (const SourceLibrary& library : kLibraries) ASSERT_EQ(CallEntry(library.path, "DllUnregisterServer"), S_OK);
  std::vector<std::string> listed;
  EXPECT_FALSE(BindDevice("Ornvis Image Filter", &listed));
  EXPECT_TRUE(listed.empty());
}
