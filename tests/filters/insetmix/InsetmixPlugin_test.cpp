// Insetmix as the program meets it: a library loaded by name whose class factory makes the mixer, put
// into a running graph between a picture source and a sample grabber while a second picture comes in
// through its callback; and a mixer still alive when the library is let go.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "include/Insetmix.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/InprocServer.h"
#include "platform/com/ModuleObjects.h"
#include "tests/filters/insetmix/InsetmixTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr char kPluginPath[] = ORN_INSETMIX_PLUGIN;
constexpr int W = 64, H = 48;

bool PluginIsLoaded() {
  void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The mixer from the library's own class factory, as the program makes it.
IInsetmix* CreateFromLibrary(HMODULE module) {
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return nullptr;
  IClassFactory* factory = nullptr;
  if (getClassObject(CLSID_OrnInsetmixFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    return nullptr;
  }
  IInsetmix* mix = nullptr;
  factory->CreateInstance(nullptr, IID_IInsetmix, reinterpret_cast<void**>(&mix));
  factory->Release();
  return mix;
}

// The picture the grabber holds last, or none yet.
std::vector<BYTE> CurrentPicture(ISampleGrabber* grabber) {
  LONG size = 0;
  if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK) return {};
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(bytes.data())) != S_OK) return {};
  return bytes;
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

    TestSourceConfig config;
    config.format.subtype = MEDIASUBTYPE_RGB24;
    config.format.bitCount = 24;
    config.format.width = W;
    config.format.height = H;
    config.frameCount = 0;
    config.seekable = false;
    config.fillFrames = true;
    auto source = CTestSource::Create(config);
    auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
    auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
    auto graph = NewGraph();
    ASSERT_EQ(graph->AddFilter(source.get(), u"Main source"), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.get(), u"Mixer"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"Grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.get(), u"Renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), FirstPin(filter.get(), PINDIR_INPUT).get(), nullptr), S_OK);
    // The output buffers are decided here, over an allocator that refuses an alignment of 0.
    ASSERT_EQ(graph->ConnectDirect(FirstPin(filter.get(), PINDIR_OUTPUT).get(),
                                   FirstPin(grabberFilter.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->Connect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(),
                             FirstPin(renderer.get(), PINDIR_INPUT).get()),
              S_OK);
    EXPECT_EQ(mix->GetBitCount(), 24);

    auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_EQ(control->Run(), S_OK);
    // The second source runs on its own: frames keep coming until a main frame shows one.
    Picture second = Uniform(32, 24, 3, kRed);
    Picture seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      Feed24(mix, second);
      seen = Picture{W, H, 3, CurrentPicture(grabber.get())};
      shown = seen.bytes.size() == static_cast<size_t>(W * H * 3) && seen.At(8, 4) == kRed;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    control->Stop();
    ASSERT_TRUE(shown) << "no main frame showed the second picture";
    EXPECT_EQ(seen.At(23, 15), kRed);
    const Colour mainColour{0x5A, 0x5A, 0x5A};
    EXPECT_EQ(seen.At(24, 15), mainColour);
    EXPECT_EQ(seen.At(8, 16), mainColour);
    graph->RemoveFilter(filter.get());
  }
  mix->Release();
  FreeLibrary(module);
}

TEST(InsetmixPluginTest, LettingTheLibraryGoDestroysTheMixerStillAlive) {
  const LONG before = ModuleObjectCount();
  HMODULE module = LoadLibrary(kPluginPath);
  ASSERT_NE(module, nullptr) << GetModuleErrorText();
  IInsetmix* mix = CreateFromLibrary(module);
  ASSERT_NE(mix, nullptr);
  ASSERT_GT(ModuleObjectCount(), before);

  FreeLibrary(module);  // the mixer's reference is never released
  EXPECT_FALSE(PluginIsLoaded());
  EXPECT_EQ(ModuleObjectCount(), before);
}
