// The camera library as other programs meet it: listed among the video input devices under its name after
// it registers itself, showing the placeholder picture installed beside it, and taking a filter that is
// still alive with it when it is unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "include/Feedgate.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ModuleObjects.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/support/PluginEntry.h"

namespace {
const char* const kPluginPath = ORN_FEEDGATE_PLUGIN;
constexpr char kFilterName[] = "Ornvis Video Filter Recorder";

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
  return CreateThroughClassFactory<IBaseFilter>(dlsym(library, "DllGetClassObject"), CLSID_OrnFeedgateSource,
                                                IID_IBaseFilter);
}

class FeedgatePluginTest : public DeviceEnumFixture {};

// The first bytes of the first sample a camera made by the library sends: its bottom-left pixels.
std::uint64_t FirstSampleStamp(void* library) {
  auto camera = CGraphRef<IBaseFilter>::Adopt(CreateThroughFactory(library));
  if (!camera) return 0;
  auto sink = CRecordingSink::Create();
  auto graph = NewGraph();
  graph->AddFilter(camera.get(), u"camera");
  graph->AddFilter(sink.get(), u"sink");
  EXPECT_EQ(graph->ConnectDirect(FirstPin(camera.get(), PINDIR_OUTPUT).get(), sink->InputPin(), nullptr), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  EXPECT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_TRUE(sink->WaitForSamples(1, kPatienceMs));
  control->Stop();
  graph->RemoveFilter(camera.get());
  graph->RemoveFilter(sink.get());
  const auto samples = sink->Samples();
  if (samples.empty()) return 0;
  EXPECT_EQ(samples[0].length, 320 * 240 * 3);
  return samples[0].stamp;
}

std::string MakeFolder() {
  std::string folder = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/feedgate-plugin-XXXXXX";
  EXPECT_NE(mkdtemp(folder.data()), nullptr);
  return folder;
}

// A one-colour Filter.png in the folder; the stamp its picture gives (B, G, R, B, G, R, B, G).
std::uint64_t PlaceUniformPicture(const std::string& folder, BYTE b, BYTE g, BYTE r) {
  EXPECT_TRUE(cv::imwrite(folder + "/Filter.png", cv::Mat(24, 32, CV_8UC3, cv::Scalar(b, g, r))));
  const BYTE bytes[8] = {b, g, r, b, g, r, b, g};
  std::uint64_t stamp = 0;
  std::memcpy(&stamp, bytes, sizeof stamp);
  return stamp;
}
}  // namespace

TEST_F(FeedgatePluginTest, ListedAsAVideoInputDeviceWhileRegisteredAndCreatedByClassId) {
  ASSERT_EQ(CallPluginEntry(kPluginPath, "DllRegisterServer"), S_OK);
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
  ASSERT_EQ(CallPluginEntry(kPluginPath, "DllUnregisterServer"), S_OK);
  EXPECT_FALSE(ListedAsVideoInput());
}

TEST(FeedgatePlugin, TakesThePlaceholderFromBesideTheLibraryOrUnderAnotherNameFromTheCurrentFolder) {
  const std::string built = std::filesystem::path(kPluginPath).parent_path().string();
  const std::string copyFolder = MakeFolder();
  const std::string renamedFolder = MakeFolder();
  const std::string currentFolder = MakeFolder();
  std::filesystem::copy_file(kPluginPath, copyFolder + "/Feedgate.so");
  std::filesystem::copy_file(kPluginPath, renamedFolder + "/Camera.so");
  const std::string previousFolder = std::filesystem::current_path().string();
  std::filesystem::current_path(currentFolder);
  struct Case {
    const char* what;
    std::string library;  // as the program asks for it
    std::uint64_t stamp;
  };
  const Case cases[] = {
      // The picture installed with the build: its background, B 0x36 G 0x2d R 0x2a.
      {"as built, by its Windows name", built + "/Feedgate.ax", 0x2d362a2d362a2d36u},
      {"a copy in another folder", copyFolder + "/Feedgate.so", PlaceUniformPicture(copyFolder, 1, 2, 3)},
      {"a copy under another name", renamedFolder + "/Camera.so", PlaceUniformPicture(currentFolder, 4, 5, 6)},
  };
  PlaceUniformPicture(renamedFolder, 7, 8, 9);  // never used: the library's own name is not in its path
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMODULE library = LoadLibrary(c.library.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(FirstSampleStamp(library), c.stamp);
    FreeLibrary(library);
  }
  std::filesystem::current_path(previousFolder);
  for (const std::string& folder : {copyFolder, renamedFolder, currentFolder}) std::filesystem::remove_all(folder);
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
