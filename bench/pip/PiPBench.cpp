// The cost of picture in picture on the main road at 1280x720: source -> Framecatch -> FrameSinkRGB24 ->
// a virtual camera device asking for the capture size, beside the same road with the mixer spliced in
// before Framecatch, drawing a 320x240 inset from a 640x480 second source that delivers 25 frames a second
// (as a second webcam does). Frames per second and CPU per frame of this process; the ratio of the two
// costs per frame is printed at the end (the aim: the inset costs at most 1.25 times the plain road).
//
// The road runs without a reference clock and with a 1 ms frame interval, so it delivers as fast as it
// takes frames.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/support/RateReporter.h"
#include "include/Insetmix.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/FeedState.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/core/GraphRef.h"
#include "tests/filters/framecatch/FramecatchRoad.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/QuietCamera.h"

namespace {
constexpr int kWidth = 1280, kHeight = 720;
constexpr DWORD kCaptureSize = 0x400;  // 1280x720
constexpr int kSecondWidth = 640, kSecondHeight = 480, kSecondFps = 25;
constexpr RECT kInset{920, 440, 1240, 680};  // 320x240 near the lower right corner

class CountingCamera : public CQuietCamera {
 public:
  CountingCamera() : CQuietCamera(kCaptureSize) {}
  std::atomic<std::uint64_t> frames{0};

 private:
  HRESULT PutFrameOfRow(int, const BYTE* p) override {
    benchmark::DoNotOptimize(p);
    frames.fetch_add(1);
    return S_OK;
  }
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The mixer made by its plug-in's class factory; the library stays loaded for the process.
CGraphRef<IBaseFilter> CreateMixer() {
  static HMODULE module = LoadLibrary(ORN_INSETMIX_PLUGIN);
  CGraphRef<IBaseFilter> mixer;
  if (module == nullptr) return mixer;
  auto getClassObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"));
  CGraphRef<IClassFactory> factory;
  if (getClassObject == nullptr ||
      FAILED(getClassObject(CLSID_OrnInsetmixFilter, IID_IClassFactory, factory.put_void()))) {
    return mixer;
  }
  factory->CreateInstance(nullptr, IID_IBaseFilter, mixer.put_void());
  return mixer;
}

// The second source: 640x480 frames into the mixer's 24-bit intake, 25 a second, until stopped.
class SecondSource {
 public:
  explicit SecondSource(IInsetmix* mixer) : m_mixer(mixer) {
    m_thread = std::thread([this] { Run(); });
  }
  ~SecondSource() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Run() {
    std::vector<BYTE> frame(static_cast<size_t>(kSecondWidth) * kSecondHeight * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 7);
    void* context = m_mixer->GetCallbackContext();
    GrabberFrameCallback intake = m_mixer->GetCallback24();
    SIZE size{kSecondWidth, kSecondHeight};
    auto next = std::chrono::steady_clock::now();
    for (double t = 0; !m_stop; t += 1.0 / kSecondFps) {
      intake(context, t, frame.data(), static_cast<int>(frame.size()), &size, kSecondFps);
      next += std::chrono::milliseconds(1000 / kSecondFps);
      std::this_thread::sleep_until(next);
    }
  }
  IInsetmix* m_mixer;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Splices the mixer between the road's source and Framecatch.
bool SpliceMixer(CFramecatchRoad& road, IBaseFilter* mixer) {
  IPin* sourceOut = road.source->OutputPin();
  const auto grabberIn = FirstPin(road.grabber.get(), PINDIR_INPUT);
  road.graph->Disconnect(sourceOut);
  road.graph->Disconnect(grabberIn.get());
  return SUCCEEDED(road.graph->AddFilter(mixer, u"Insetmix")) &&
         SUCCEEDED(road.graph->ConnectDirect(sourceOut, FirstPin(mixer, PINDIR_INPUT).get(), nullptr)) &&
         SUCCEEDED(road.graph->ConnectDirect(FirstPin(mixer, PINDIR_OUTPUT).get(), grabberIn.get(), nullptr));
}

void RunRoad(benchmark::State& state, bool withInset) {
  CFramecatchRegistration registration(ORN_FRAMECATCH_PLUGIN);
  if (!registration.Registered()) {
    state.SkipWithError("Framecatch could not be registered");
    return;
  }
  CountingCamera camera;
  FeedState feed;
  feed.m_fnFindCamera = [&camera] { return &camera; };
  CFramecatchRoad road;
  CGraphRef<IBaseFilter> mixer;
  CGraphRef<IInsetmix> inset;
  if (road.Build(kWidth, kHeight, 1, &feed) != S_OK) {
    state.SkipWithError("the road does not connect");
    return;
  }
  if (withInset) {
    mixer = CreateMixer();
    if (!mixer || FAILED(mixer->QueryInterface(IID_IInsetmix, inset.put_void())) || !SpliceMixer(road, mixer.get())) {
      state.SkipWithError("the mixer could not be spliced in");
      return;
    }
    inset->SetInsetRect(kInset);
    inset->SetInterpolation(0);
    inset->SetFrameRate(kSecondFps);
    inset->SetSourceSize(kSecondWidth, kSecondHeight);
  }
  CGraphRef<IMediaFilter> filter;
  road.graph->QueryInterface(IID_IMediaFilter, filter.put_void());
  if (!filter || FAILED(filter->SetSyncSource(nullptr)) || FAILED(road.control->Run())) {
    state.SkipWithError("the road does not run");
    return;
  }
  {
    std::unique_ptr<SecondSource> second;
    if (withInset) second = std::make_unique<SecondSource>(inset.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the inset has its first picture
    const double cpu0 = ProcessCpuSeconds();
    const std::uint64_t start = camera.frames.load();
    std::uint64_t next = start;
    for (auto _ : state) {
      ++next;
      while (camera.frames.load() < next) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double frames = double(camera.frames.load() - start);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * cpu / frames : 0.0;
    road.Stop();
  }
  road.framecatch->SetCallback(nullptr, nullptr);
  feed.m_pVirtualCamera.exchange(nullptr);
}

void BM_MainRoad(benchmark::State& state) { RunRoad(state, false); }
void BM_MainRoadWithInset(benchmark::State& state) { RunRoad(state, true); }

BENCHMARK(BM_MainRoad)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MainRoadWithInset)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PrintRatio(const CRateReporter& rates) {
  const auto plain = rates.Fps("BM_MainRoad");
  const auto inset = rates.Fps("BM_MainRoadWithInset");
  if (plain && inset && *inset > 0) {
    std::printf("main road %.1f fps, with a 320x240 inset %.1f fps: the inset costs %.2fx per frame (aim: at most 1.25x)\n",
                *plain, *inset, *plain / *inset);
    PrintBenchLine(BenchLine{"pip_inset", 1000.0 / *inset, 1000.0 / *plain, "ms/frame", *plain / *inset,
                             *plain / *inset, "<=1.25", 1});
  }
}
}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRates(argc, argv, PrintRatio); }
