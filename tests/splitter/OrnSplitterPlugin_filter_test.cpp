// The plug-in as the program meets it: the library loaded by file name, the source filter made through its
// class factory, a clip played through the outside decoders to null renderers and looped by seeking the
// graph; and its registration.
#include <gtest/gtest.h>

#include "include/OrnDecoderSettings.h"
#include "platform/base/ModuleLoader.h"
#include "platform/base/Unicode.h"
#include "platform/registry/Registry.h"
#include "splitter/SplitterGuids.h"
#include "splitter/SplitterInterfaces.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/splitter/MediaFixtures.h"
#include "tests/splitter/SplitterGraphKit.h"
#include "tests/splitter/StereoViews.h"
#include "tests/support/PluginEntry.h"

namespace {
// Playback tests share one path: create the filters, add them to a graph, load a file into the
// source so that its pins exist, join source, decoder and null renderer, take away the clock, run,
// and wait for EC_COMPLETE. Objects made from a library run code inside it, so the CPlugin holders
// must outlive the graph and the filters. The wait for completion has a time limit, and seeks and
// stops run under FinishesWithin, so a deadlock between threads is reported as a failed
// expectation. The registration test calls the library's exported entry points and reads the
// registry back.
constexpr DWORD kWaitMs = 30000;

// Holds one library loaded for a scope. Release everything Create returned before this object
// goes, because its destructor unmaps the code those objects still run.
class CPlugin {
 public:
  explicit CPlugin(const char* path) : m_module(LoadLibrary(path)) {}
  ~CPlugin() {
    // The handle is null when the load failed, and then there is nothing to unload.
    if (m_module) FreeLibrary(m_module);
  }
  // Looks up the library's exported DllGetClassObject and asks the factory it gives for the
  // filter. Adopt takes over the reference that comes back, and callers test the result before
  // using it.
  CGraphRef<IBaseFilter> Create(REFCLSID clsid) {
    return CGraphRef<IBaseFilter>::Adopt(CreateThroughClassFactory<IBaseFilter>(
        GetProcAddress(m_module, "DllGetClassObject"), clsid, IID_IBaseFilter));
  }

 private:
  HMODULE m_module;
};

TEST(OrnSplitterPluginTest, AClipPlaysThroughTheDecodersAndLoopsBySeekingTheGraph) {
  ORN_REQUIRE_CLIP(path, "clip.mp4");
  CPlugin splitterLib(ORN_SPLITTER_PLUGIN), videoLib(ORN_VIDEO_DECODER_PLUGIN), audioLib(ORN_AUDIO_DECODER_PLUGIN);
  {
    // The end of this block releases the graph and filters while the three libraries are still
    // loaded.
    auto graph = NewGraph();
    auto source = splitterLib.Create(CLSID_OrnSplitterSource);
    ASSERT_TRUE(source);
    ASSERT_EQ(graph->AddFilter(source.get(), u"OrnSplitter"), S_OK);
    ASSERT_EQ(Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter)->Load(Utf8ToUtf16(path).c_str(), nullptr),
              S_OK);
    // The pin name also labels the filters: "Video" gives "Video decoder" and "Video renderer" in
    // the graph.
    struct Branch {
      const char16_t* pin;
      CGraphRef<IBaseFilter> decoder;
    } branches[] = {{u"Video", videoLib.Create(CLSID_OrnVideoDecoder)},
                    {u"Audio", audioLib.Create(CLSID_OrnAudioDecoder)}};
    for (Branch& b : branches) {
      ASSERT_TRUE(b.decoder);
      auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
      ASSERT_EQ(graph->AddFilter(b.decoder.get(), (std::u16string(b.pin) + u" decoder").c_str()), S_OK);
      ASSERT_EQ(graph->AddFilter(renderer.get(), (std::u16string(b.pin) + u" renderer").c_str()), S_OK);
      ASSERT_EQ(graph->ConnectDirect(PinByName(source.get(), b.pin).get(), FirstPin(b.decoder.get(), PINDIR_INPUT).get(),
                                     nullptr),
                S_OK);
      ASSERT_EQ(graph->Connect(FirstPin(b.decoder.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get()),
                S_OK);
    }
    // No clock: the renderers take samples as fast as they come.
    ASSERT_EQ(Query<IMediaFilter>(graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
    auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    auto seeking = Query<IMediaSeeking>(graph.get(), IID_IMediaSeeking);
    ASSERT_EQ(control->Run(), S_OK);
    // Twenty rounds of completion and seek, then one last wait below: the clip plays 21 times in
    // all. The graph reports EC_COMPLETE once both renderers have reached their end, so one event
    // covers both branches.
    for (int loop = 0; loop < 20; ++loop) {
      SCOPED_TRACE(loop);
      ASSERT_TRUE(WaitForEvent(graph.get(), EC_COMPLETE, kWaitMs));
      LONGLONG zero = 0;
      ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] {
        // Position 0 is absolute, and NoPositioning leaves the stop position as it was.
        EXPECT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
      }));
    }
    ASSERT_TRUE(WaitForEvent(graph.get(), EC_COMPLETE, kWaitMs));
    EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(control->Stop(), S_OK); }));
  }
}

// The libraries have no decoder of both views of a 3D disc: the program's video decoder refuses the splitter's
// type of both views and takes the base view's plain H.264, which then plays to its end.
TEST(OrnSplitterPluginTest, A3dDiscPlaysThroughTheVideoDecoderFromItsBaseView) {
  ORN_REQUIRE_FIXTURE(fixture, "stereo_views.m2ts");
  const std::string path = StereoViewsPath();
  ASSERT_FALSE(path.empty());
  // Locals are destroyed in reverse order, so the libraries, declared first, unload after the
  // graph and filters below.
  CPlugin splitterLib(ORN_SPLITTER_PLUGIN), videoLib(ORN_VIDEO_DECODER_PLUGIN);
  auto graph = NewGraph();
  auto source = splitterLib.Create(CLSID_OrnSplitterSource);
  auto decoder = videoLib.Create(CLSID_OrnVideoDecoder);
  auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
  ASSERT_TRUE(source && decoder);
  ASSERT_EQ(graph->AddFilter(source.get(), u"OrnSplitter"), S_OK);
  ASSERT_EQ(graph->AddFilter(decoder.get(), u"Video decoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.get(), u"Video renderer"), S_OK);
  ASSERT_EQ(Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter)->Load(Utf8ToUtf16(path).c_str(), nullptr),
            S_OK);
  auto pin = PinByName(source.get(), u"Video");
  // With no type given, the two pins settle on one themselves, which lets the decoder turn down
  // the first offer and take a later one.
  ASSERT_EQ(graph->ConnectDirect(pin.get(), FirstPin(decoder.get(), PINDIR_INPUT).get(), nullptr), S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(decoder.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get()),
            S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(connected.subtype, FourccSubtype(MakeFourcc('H', '2', '6', '4')));
  // ConnectionMediaType hands out a copy whose format block belongs to the caller.
  FreeMediaType(connected);
  ASSERT_EQ(Query<IMediaFilter>(graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_TRUE(WaitForEvent(graph.get(), EC_COMPLETE, kWaitMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(control->Stop(), S_OK); }));
}

TEST(OrnSplitterPluginTest, RegistrationNamesBothFiltersAndTheSourceOfItsFileKinds) {
  ASSERT_EQ(CallPluginEntry(ORN_SPLITTER_PLUGIN, "DllRegisterServer"), S_OK);
  std::string value;
  EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, "Media Type\\Extensions\\.mkv", "Source Filter", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, GuidToString(CLSID_OrnSplitterSource));
  for (REFCLSID clsid : {CLSID_OrnSplitter, CLSID_OrnSplitterSource}) {
    HKEY key = nullptr;
    // These checks are EXPECT, not ASSERT, so a failure still goes on to the unregistering below.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid), &key), ERROR_SUCCESS);
    if (key) RegCloseKey(key);
  }
  ASSERT_EQ(CallPluginEntry(ORN_SPLITTER_PLUGIN, "DllUnregisterServer"), S_OK);
  // Only the return code counts here: value still holds the GUID read before.
  EXPECT_NE(RegGetString(HKEY_CLASSES_ROOT, "Media Type\\Extensions\\.mkv", "Source Filter", &value), ERROR_SUCCESS);
}
}  // namespace
