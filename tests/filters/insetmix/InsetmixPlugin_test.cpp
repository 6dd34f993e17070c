// Insetmix as the program meets it: a library loaded by name whose class factory makes the mixer, put
// into a running graph between a picture source and a sample grabber while a second picture comes in
// through its callbacks, from the test or from the frame tap of a second running graph; and a mixer still
// alive when the library is let go.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "include/Framecatch.h"
#include "include/Insetmix.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/InprocServer.h"
#include "platform/com/ModuleObjects.h"
#include "tests/filters/insetmix/InsetmixTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/TestSource.h"
#include "tests/support/PluginEntry.h"

namespace {
const char* const kPluginPath = ORN_INSETMIX_PLUGIN;
const char* const kFramecatchPath = ORN_FRAMECATCH_PLUGIN;

// A mixer from the library's own class factory, as the program makes it.
IInsetmix* CreateFromLibrary(HMODULE module) {
  return CreateThroughClassFactory<IInsetmix>(GetProcAddress(module, "DllGetClassObject"), CLSID_OrnInsetmixFilter,
                                              IID_IInsetmix);
}

// A source of RGB frames of that size that runs until stopped, every frame filled with 0x5A but for the
// frame number in its first eight bytes (the bottom line's first pixels).
CGraphRef<CTestSource> RgbSource(int bits, int width, int height) {
  TestSourceConfig config;
  config.format.subtype = bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  config.format.bitCount = static_cast<WORD>(bits);
  config.format.width = width;
  config.format.height = height;
  config.frameCount = 0;
  config.seekable = false;
  config.fillFrames = true;
  return CTestSource::Create(config);
}

// Adds the filters to the graph and connects each one's first output to the next one's first input.
void BuildChain(IGraphBuilder* graph, const std::vector<IBaseFilter*>& chain) {
  for (IBaseFilter* filter : chain) ASSERT_TRUE(SUCCEEDED(graph->AddFilter(filter, nullptr)));  // names made up
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    ASSERT_EQ(graph->ConnectDirect(FirstPin(chain[i], PINDIR_OUTPUT).get(), FirstPin(chain[i + 1], PINDIR_INPUT).get(),
                                   nullptr),
              S_OK)
        << "link " << i;
  }
}

// The picture the grabber holds last, or none yet.
std::vector<BYTE> CurrentPicture(ISampleGrabber* grabber) {
  LONG size = 0;
  if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK) return {};
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bytes.data())) != S_OK) return {};
  return bytes;
}

// Polls the grabber of a running graph until its picture satisfies shows (true), or gives up (false).
template <class Shows>
bool WaitForPicture(ISampleGrabber* grabber, int width, int height, Picture* seen, Shows shows,
                    const std::function<void()>& meanwhile = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (meanwhile) meanwhile();
    *seen = Picture{width, height, 3, CurrentPicture(grabber)};
    if (seen->bytes.size() == static_cast<size_t>(width * height * 3) && shows(*seen)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

TEST(InsetmixPluginTest, ARunningGraphShowsTheSecondPictureAtTheInset) {
  HMODULE module = LoadLibrary(kPluginPath);
  ASSERT_NE(module, nullptr) << GetModuleErrorText();
  IInsetmix* mix = CreateFromLibrary(module);
  ASSERT_NE(mix, nullptr);
  {
    auto filter = Query<IBaseFilter>(mix, IID_IBaseFilter);
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OrnInsetmixFilter);
    mix->SetInsetRect(RECT{8, 4, 24, 16});

    auto source = RgbSource(24, W, H);
    auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
    auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
    auto graph = NewGraph();
    // The mixer's output buffers are decided here, over an allocator that refuses an alignment of 0.
    ASSERT_NO_FATAL_FAILURE(BuildChain(graph.get(), {source.get(), filter.get(), grabberFilter.get(), renderer.get()}));
    EXPECT_EQ(mix->GetBitCount(), 24);

    auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_EQ(control->Run(), S_OK);
    // The second source runs on its own: frames keep coming until a main frame shows one.
    const Picture second = Uniform(32, 24, 3, kRed);
    Picture seen;
    const bool shown = WaitForPicture(
        grabber.get(), W, H, &seen, [](const Picture& p) { return p.At(8, 4) == kRed; }, [&] { Feed24(mix, second); });
    control->Stop();
    ASSERT_TRUE(shown) << "no main frame showed the second picture";
    EXPECT_EQ(seen.At(23, 15), kRed);
    const Colour mainColour{0x5A, 0x5A, 0x5A};
    EXPECT_EQ(seen.At(24, 15), mainColour);
    EXPECT_EQ(seen.At(8, 16), mainColour);
  }
  mix->Release();
  FreeLibrary(module);
}

TEST(InsetmixPluginTest, AFrameTapInASecondGraphFeedsTheMixer) {
  HMODULE mixModule = LoadLibrary(kPluginPath);
  HMODULE tapModule = LoadLibrary(kFramecatchPath);
  ASSERT_NE(mixModule, nullptr) << GetModuleErrorText();
  ASSERT_NE(tapModule, nullptr) << GetModuleErrorText();
  IInsetmix* mix = CreateFromLibrary(mixModule);
  IFramecatch* tap = CreateThroughClassFactory<IFramecatch>(GetProcAddress(tapModule, "DllGetClassObject"),
                                                          CLSID_OrnFramecatchFilter, IID_IFramecatch);
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(tap, nullptr);
  {
    // The second picture: 32-bit frames of 32x24 through a frame tap, into an inset of the same size.
    mix->SetInsetRect(RECT{8, 4, 40, 28});
    mix->SetSourceSize(32, 24);
    tap->SetRGB32(TRUE);
    tap->SetInputSize(32, 24);
    tap->SetOutputSize(32, 24);
    tap->SetCallback(mix->GetCallback(), mix->GetCallbackContext());

    auto secondGraph = NewGraph();
    auto secondSource = RgbSource(32, 32, 24);
    auto tapFilter = Query<IBaseFilter>(tap, IID_IBaseFilter);
    auto secondRenderer = NewBuiltinFilter(CLSID_NullRenderer);
    ASSERT_NO_FATAL_FAILURE(BuildChain(secondGraph.get(), {secondSource.get(), tapFilter.get(), secondRenderer.get()}));

    auto mainGraph = NewGraph();
    auto mainSource = RgbSource(24, W, H);
    auto mixFilter = Query<IBaseFilter>(mix, IID_IBaseFilter);
    auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
    auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    auto mainRenderer = NewBuiltinFilter(CLSID_NullRenderer);
    ASSERT_NO_FATAL_FAILURE(
        BuildChain(mainGraph.get(), {mainSource.get(), mixFilter.get(), grabberFilter.get(), mainRenderer.get()}));

    auto mainControl = Query<IMediaControl>(mainGraph.get(), IID_IMediaControl);
    auto secondControl = Query<IMediaControl>(secondGraph.get(), IID_IMediaControl);
    ASSERT_EQ(mainControl->Run(), S_OK);
    ASSERT_EQ(secondControl->Run(), S_OK);
    // A second frame's first bytes hold its frame number: its bottom line starts with a dark pixel
    // (bytes 3-5 of the number are 0), which lands on the inset's bottom line, left, upright.
    const Colour dark{0, 0, 0};
    Picture seen;
    const bool shown =
        WaitForPicture(grabber.get(), W, H, &seen, [&](const Picture& p) { return p.At(9, 27) == dark; });
    secondControl->Stop();
    mainControl->Stop();
    ASSERT_TRUE(shown) << "no main frame showed a frame of the second graph";
    const Colour fill{0x5A, 0x5A, 0x5A};
    EXPECT_EQ(seen.At(9, 28), fill) << "the main picture below the inset";
    EXPECT_EQ(seen.At(9, 4), fill) << "the second picture's top line";
  }
  tap->Release();
  mix->Release();
  FreeLibrary(tapModule);
  FreeLibrary(mixModule);
}

TEST(InsetmixPluginTest, LettingTheLibraryGoDestroysTheMixerStillAlive) {
  const LONG before = ModuleObjectCount();
  HMODULE module = LoadLibrary(kPluginPath);
  ASSERT_NE(module, nullptr) << GetModuleErrorText();
  IInsetmix* mix = CreateFromLibrary(module);
  ASSERT_NE(mix, nullptr);
  ASSERT_GT(ModuleObjectCount(), before);

  FreeLibrary(module);  // the mixer's reference is never released
  EXPECT_FALSE(PluginIsLoaded(kPluginPath));
  EXPECT_EQ(ModuleObjectCount(), before);
}
