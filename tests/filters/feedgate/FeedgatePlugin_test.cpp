// The camera library as other programs meet it: listed among the video input devices under its name after
// it registers itself, showing the placeholder picture installed beside it, and taking a filter that is
// still alive with it when it is unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/Feedgate.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ModuleObjects.h"
#include "platform/dshow/CategoryGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"

namespace {
constexpr char kPluginPath[] = ORN_FEEDGATE_PLUGIN;
constexpr char kFilterName[] = "Ornvis Video Filter Recorder";

HRESULT CallRegistration(const char* entry) {
  HMODULE module = LoadLibrary(kPluginPath);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

bool ListedAsVideoInput() {
  IEnumMoniker* monikers = nullptr;
  if (EnumerateCategory(CLSID_VideoInputDeviceCategory, &monikers) != S_OK) return false;
  bool found = false;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    found = found || ReadProperty(moniker, u"FriendlyName").value_or("") == kFilterName;
    moniker->Release();
  }
  monikers->Release();
  return found;
}

// A camera filter made through the library's own class factory (one reference, the caller's).
IBaseFilter* CreateThroughFactory(void* library) {
  auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(library, "DllGetClassObject"));
  if (getClassObject == nullptr) return nullptr;
  IClassFactory* factory = nullptr;
  if (getClassObject(CLSID_OrnFeedgateSource, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    return nullptr;
  }
  IBaseFilter* filter = nullptr;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  factory->Release();
  return filter;
}

class FeedgatePluginTest : public DeviceEnumFixture {};
}  // namespace

TEST_F(FeedgatePluginTest, ListedAsAVideoInputDeviceWhileRegisteredAndCreatedByClassId) {
  ASSERT_EQ(CallRegistration("DllRegisterServer"), S_OK);
  EXPECT_TRUE(ListedAsVideoInput());
  {
    CGraphRef<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_OrnFeedgateSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter.put_void()),
              S_OK);
    auto feedgate = Query<IFeedgate>(filter.get(), IID_IFeedgate);
    ASSERT_TRUE(feedgate);
    EXPECT_EQ(feedgate->SetFrameSize(640, 360), S_OK);
  }
  ASSERT_EQ(CallRegistration("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(ListedAsVideoInput());
}

TEST(FeedgatePlugin, ShowsThePlaceholderInstalledBesideTheLibrary) {
  void* library = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  {
    auto camera = CGraphRef<IBaseFilter>::Adopt(CreateThroughFactory(library));
    ASSERT_TRUE(camera);
    auto sink = CRecordingSink::Create();
    auto graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(camera.get(), u"camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(FirstPin(camera.get(), PINDIR_OUTPUT).get(), sink->InputPin(), nullptr), S_OK);
    auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitForSamples(2, kPatienceMs));
    control->Stop();
    // The picture's bottom-left corner: its background, B 0x36 G 0x2d R 0x2a, not the black of a missing
    // file (the test runs in a folder without one).
    const auto samples = sink->Samples();
    EXPECT_EQ(samples[0].stamp, 0x2d362a2d362a2d36u);
    EXPECT_EQ(samples[0].length, 320 * 240 * 3);
    graph->RemoveFilter(camera.get());
    graph->RemoveFilter(sink.get());
  }
  dlclose(library);
}

TEST(FeedgatePlugin, UnloadingTheLibraryDestroysAFilterStillAlive) {
  const LONG before = ModuleObjectCount();
  void* library = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  IBaseFilter* forgotten = CreateThroughFactory(library);
  ASSERT_NE(forgotten, nullptr);
  EXPECT_GT(ModuleObjectCount(), before);
  // The program lets go of the library with the filter still referenced (and never touches it again).
  dlclose(library);
  EXPECT_EQ(dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is really gone";
  EXPECT_EQ(ModuleObjectCount(), before) << "and its filter with it";
}
