// One 1280x720 24-bit frame through FrameSinkRGB24 with all 18 standard sizes requested, beside the floor:
// the bare OpenCV resizes of the same frame into the letterbox regions of 18 buffers allocated once.
// The difference is what the sink adds (allocation, zero fill, the calls); the ratio is printed at the end.
// And the whole road as the program runs it: a source of 1280x720 RGB24 frames, the registered Framecatch
// created by its class id, FrameSinkRGB24 and the virtual camera device stand-in asking for every size,
// beside the sink alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/RateReporter.h"
#include "include/StandardFrameSizes.h"
#include "include/VirtualCameraRows.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/LetterboxResize.h"
#include "ornvis/engine/VirtualCameraLookup.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "tests/filters/framecatch/FramecatchRoad.h"

namespace {

constexpr LONG kWidth = 1280;
constexpr LONG kHeight = 720;
constexpr DWORD kEverySize = 0x3FFFF;

// A device whose clients ask for every size and which takes frames without looking at them.
class NullCamera : public TVirtualCameraRows<> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetRunRequest(LONG) override { return S_OK; }
  HRESULT GetRunRequest(LONG* value) override { *value = 0; return S_OK; }
  HRESULT GetRequestedSizes(DWORD* mask) override { *mask = kEverySize; return S_OK; }

 private:
  HRESULT PutFrameOfRow(int, const BYTE* p) override {
    benchmark::DoNotOptimize(p);
    return S_OK;
  }
};

std::vector<BYTE> TestFrame() {
  std::vector<BYTE> frame(std::size_t(kWidth) * kHeight * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE((i * 7) ^ (i >> 11));
  return frame;
}

void SetFps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameSinkRGB24(benchmark::State& state) {
  FeedState feed;
  NullCamera camera;
  feed.m_pVirtualCamera = &camera;
  feed.m_nResize = int(state.range(0));
  std::vector<BYTE> frame = TestFrame();
  SIZE frameSize{kWidth, kHeight};
  for (auto _ : state) {
    FrameSinkRGB24(&feed, 0.0, frame.data(), int(frame.size()), &frameSize, 30);
    benchmark::ClobberMemory();
  }
  SetFps(state);
}

void BM_BareResizeFloor(benchmark::State& state) {
  const int code = int(state.range(0));
  std::vector<BYTE> frame = TestFrame();
  const cv::Mat source(kHeight, kWidth, CV_8UC3, frame.data(), std::size_t(kWidth) * 3);
  std::vector<std::vector<BYTE>> buffers;
  std::vector<cv::Mat> regions;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    buffers.emplace_back(std::size_t(size.width) * size.height * 3, 0);
    const cv::Mat target(size.height, size.width, CV_8UC3, buffers.back().data(), std::size_t(size.width) * 3);
    const LetterboxRegion r = ComputeLetterboxRegion(kWidth, kHeight, size.width, size.height);
    regions.push_back(target(cv::Rect(int(r.x), int(r.y), int(r.width), int(r.height))));
  }
  for (auto _ : state) {
    for (cv::Mat& region : regions) cv::resize(source, region, region.size(), 0, 0, code);
    benchmark::ClobberMemory();
  }
  SetFps(state);
}

// Waits until the device has counted `count` frames of its last size (generous: it only guards a hang).
bool WaitForFrameCount(const CVirtualCameraDevice& device, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (device.GetFrameCount(kStandardFrameSizeCount - 1) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Runs the road without a clock, so the source delivers as fast as the road takes frames. One iteration is
// one frame that reached the device in its last size (the sink writes the sizes in row order).
void RunRoad(benchmark::State& state, CFramecatchRoad& road, const CVirtualCameraDevice& device) {
  CGraphRef<IMediaFilter> filter;
  road.graph->QueryInterface(IID_IMediaFilter, filter.put_void());
  if (!filter || FAILED(filter->SetSyncSource(nullptr)) || FAILED(road.control->Run())) {
    state.SkipWithError("the road does not run");
    return;
  }
  std::uint64_t next = device.GetFrameCount(kStandardFrameSizeCount - 1) + 1;
  if (!WaitForFrameCount(device, next)) {
    state.SkipWithError("no frame reached the device");
    return;
  }
  for (auto _ : state) {
    if (!WaitForFrameCount(device, ++next)) {
      state.SkipWithError("the frames stopped");
      break;
    }
  }
  SetFps(state);
}

void BM_RoadThroughFramecatch(benchmark::State& state) {
  CFramecatchRegistration registration(ORN_FRAMECATCH_PLUGIN);
  if (!registration.Registered() || CreateVirtualCameraDevice() != S_OK) {
    state.SkipWithError("Framecatch or the device could not be set up");
    return;
  }
  const auto device = CVirtualCameraDevice::Open();
  FeedState feed;
  feed.m_fnFindCamera = &FindVirtualCameraControl;
  feed.m_nResize = int(state.range(0));
  if (device && device->SetRequestedSizes(kEverySize) == S_OK) {
    CFramecatchRoad road;
    if (road.Build(kWidth, kHeight, 1, &feed) == S_OK) RunRoad(state, road, *device);
    else state.SkipWithError("the road does not connect");
    road.Stop();
    road.framecatch->SetCallback(nullptr, nullptr);
  } else {
    state.SkipWithError("the device does not take the sizes");
  }
  if (IVirtualCameraControl* camera = feed.m_pVirtualCamera.exchange(nullptr)) camera->Release();
  DestroyVirtualCameraDevice();
}

BENCHMARK(BM_FrameSinkRGB24)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareResizeFloor)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadThroughFramecatch)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);

void PrintRatios(const CRateReporter& rates) {
  static const char* const kMethods[] = {"nearest", "bilinear", "bicubic", "area", "lanczos4"};
  for (int code = 0; code <= 4; ++code) {
    const std::string suffix = "/" + std::to_string(code);
    const auto sink = rates.Fps("BM_FrameSinkRGB24" + suffix);
    const auto floor = rates.Fps("BM_BareResizeFloor" + suffix);
    if (sink && floor)
      std::printf("code %d (%s): FrameSinkRGB24 %.1f fps, bare resizes %.1f fps, sink/floor %.2f\n", code,
                  kMethods[code], *sink, *floor, *sink / *floor);
    const auto road = rates.Fps("BM_RoadThroughFramecatch" + suffix);
    if (sink && road)
      std::printf("code %d (%s): whole road %.1f fps, FrameSinkRGB24 alone %.1f fps, road/sink %.2f\n", code,
                  kMethods[code], *road, *sink, *road / *sink);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The road's device and registry entries are this run's own, never a real device's of this machine.
  const std::string prefix = "ornbench_" + std::to_string(getpid()) + "_";
  setenv("ORNVIS_SHM_PREFIX", prefix.c_str(), 0);
  return RunBenchmarksWithRates(argc, argv, PrintRatios);
}
