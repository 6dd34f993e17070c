// The desktop graph as the program runs it at 1280x720: the desktop source loaded from its library,
// Framecatch created by its class id, FrameSinkRGB32 and a virtual camera device, with the preview chain
// (renderer offscreen, as the owner gives no window). Beside it the floor: the bare screen grab of the same
// area with the platform's screen capture. Frames per second, and CPU per frame of this process (all its
// threads; the X server's own copy work is not counted, for the graph and the bare grab alike).
//
// The graph runs without a reference clock and the source's frame interval at 1 ms, so it delivers as fast
// as the road takes frames. Three camera loads: none (the graph alone), one size at the capture size, and
// every standard size (18 letterbox resizes a frame). The ratios to the bare grab are printed at the end.
//
// Without DISPLAY a private Xvfb of 1280x720 is started and the whole screen is captured; on another
// display the area (0, 0)-(1280, 720) is.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/RateReporter.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/FeedState.h"
#include "platform/devices/ScreenCapture.h"
#include "platform/dshow/core/GraphRef.h"
#include "tests/filters/framecatch/FramecatchRoad.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/QuietCamera.h"

namespace {

constexpr LONG kWidth = 1280;
constexpr LONG kHeight = 720;
constexpr DWORD kNoSize = 0;
constexpr DWORD kCaptureSize = 0x400;  // 1280x720
constexpr DWORD kEverySize = 0x3FFFF;
constexpr int kUnpacedFps = 1000;      // a 1 ms frame interval: the source never waits

RECT g_area{0, 0, kWidth, kHeight};   // the whole screen ({0, 0, -1, -1}) on the private Xvfb

// A device whose clients ask for the given sizes; it counts the frames and looks at nothing else.
class CountingCamera : public CQuietCamera {
 public:
  using CQuietCamera::CQuietCamera;

 private:
  HRESULT PutFrameOfRow(int, const BYTE* p) override {
    benchmark::DoNotOptimize(p);
    return S_OK;
  }
};

// Counts the frames that leave the grabber: its callback goes through here to the camera feed's sink.
std::atomic<std::uint64_t> g_frames{0};
void CountingSink(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps) {
  FrameSinkRGB32(context, time, data, size, frameSize, fps);
  g_frames.fetch_add(1);
}

// The program's desktop graph, run without a clock, its frames counted.
class CBenchDesktop : public CDesktopCapture {
 public:
  using CDesktopCapture::CDesktopCapture;
  bool RunUnpaced(FeedState* feed) {
    CGraphRef<IMediaFilter> filter;
    m_pGraph->QueryInterface(IID_IMediaFilter, filter.put_void());
    if (!filter || FAILED(filter->SetSyncSource(nullptr))) return false;
    // The same sink, counted on its way (set before the graph runs, as the program sets its own).
    m_pGrabber->SetCallback(CountingSink, feed);
    return PlayVideo();
  }
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void SetCounters(benchmark::State& state, double cpuSeconds) {
  const double frames = double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpuSeconds * 1000.0 / frames : 0.0;
}

void BM_BareScreenGrab(benchmark::State& state) {
  CScreenCapture capture;
  if (!capture.Open()) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<BYTE> picture(std::size_t(kWidth) * kHeight * 4);
  const RECT area{0, 0, kWidth, kHeight};
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!capture.Capture(area, picture.data(), picture.size())) {
      state.SkipWithError("the grab failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state, ProcessCpuSeconds() - cpuBefore);
}

bool WaitForFrame(std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_frames.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// One iteration is one frame through the grabber and the sink (the sink returns once the camera has
// every size it asked for).
void BM_DesktopGraphToCamera(benchmark::State& state) {
  CFramecatchRegistration registration(ORN_FRAMECATCH_PLUGIN);
  if (!registration.Registered()) {
    state.SkipWithError("Framecatch could not be registered");
    return;
  }
  CountingCamera camera(DWORD(state.range(0)));
  FeedState feed;
  feed.m_pVirtualCamera = &camera;
  CFakeCaptureOwner owner;
  owner.feed = &feed;
  {
    CBenchDesktop desktop(&owner, nullptr, kUnpacedFps, nullptr, g_area, 1);
    if (!desktop.Ready() || desktop.Width() != kWidth || desktop.Height() != kHeight) {
      state.SkipWithError(("the graph was not built: " + owner.LastBox()).c_str());
      return;
    }
    if (!desktop.RunUnpaced(&feed)) {
      state.SkipWithError(("the graph does not run: " + owner.LastBox()).c_str());
      return;
    }
    std::uint64_t next = g_frames.load() + 1;
    if (!WaitForFrame(next)) {
      state.SkipWithError("no frame came");
      return;
    }
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
      if (!WaitForFrame(++next)) {
        state.SkipWithError("the frames stopped");
        break;
      }
    }
    SetCounters(state, ProcessCpuSeconds() - cpuBefore);
  }
  feed.m_pVirtualCamera.exchange(nullptr);
}

BENCHMARK(BM_BareScreenGrab)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesktopGraphToCamera)
    ->Arg(kNoSize)
    ->Arg(kCaptureSize)
    ->Arg(kEverySize)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void PrintRatios(const CRateReporter& rates) {
  const auto bare = rates.Fps("BM_BareScreenGrab");
  if (!bare) return;
  const std::pair<DWORD, const char*> loads[] = {
      {kNoSize, "no size"}, {kCaptureSize, "1280x720 only"}, {kEverySize, "every size"}};
  for (const auto& [mask, name] : loads) {
    const auto graph = rates.Fps("BM_DesktopGraphToCamera/" + std::to_string(mask));
    if (graph) {
      std::printf("camera asking %s: desktop graph %.1f fps, bare grab %.1f fps, bare/graph %.2f\n", name, *graph,
                  *bare, *bare / *graph);
      if (mask == kEverySize)
        PrintBenchLine(BenchLine{"desktop_every_size", 1000.0 / *graph, 1000.0 / *bare, "ms/frame", *bare / *graph,
                                 *bare / *graph, "-", 1});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The shared frame section and the registry are this run's own.
  const std::string prefix = "ornbench_" + std::to_string(getpid()) + "_";
  setenv("ORNVIS_SHM_PREFIX", prefix.c_str(), 0);
  pid_t server = 0;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::string name;
    server = StartXvfbServer("1280x720x24", &name);
    if (server == 0) {
      std::fprintf(stderr, "no DISPLAY and no Xvfb could be started\n");
      return 1;
    }
    setenv("DISPLAY", name.c_str(), 1);
    g_area = RECT{0, 0, -1, -1};
  } else {
    const SIZE screen = GetPrimaryScreenSize();
    if (screen.cx == kWidth && screen.cy == kHeight) g_area = RECT{0, 0, -1, -1};
  }
  // A connection held for the whole run: a server whose last client leaves resets and refuses new
  // connections for a moment, which would fail the next graph's screen measurement.
  CScreenCapture keepServer;
  if (!keepServer.Open()) {
    std::fprintf(stderr, "the display cannot be opened\n");
    return 1;
  }
  std::printf("display %s, %s\n", std::getenv("DISPLAY"),
              g_area.right == -1 ? "whole 1280x720 screen" : "area (0, 0)-(1280, 720)");
  const int result = RunBenchmarksWithRates(argc, argv, PrintRatios);
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  return result;
}
