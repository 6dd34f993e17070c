// The camera feed's cost per frame, as cost ratios (ours over the floor: lower is better) from rounds of
// both sides interleaved, for each interpolation code:
//  - FrameSinkRGB24 with a 1280x720 frame and all 18 standard sizes requested, delivering into a device
//    that keeps its 18 frame slots in this process's memory, against the floor: the bare work that output
//    cannot go without, into the same 18 slots (the OpenCV resize of the frame into each size's letterbox
//    region, and one copy of the frame into the slot of its own size);
//  - the whole road as the program runs it (a source of 1280x720 RGB24 frames, the registered Framecatch
//    created by its class id, FrameSinkRGB24 and the virtual camera device in shared memory, every size
//    requested) against the sink alone as above;
//  - with --against-copies, frames made in the devices' slots against the same frames handed to the
//    PutFrame operations, which copy them (how a device that lends no slots is fed), for the sink alone
//    and for the whole road. --deliver=copies runs the two comparisons above that way.
// OpenCV runs with the same number of threads on both sides (--threads, 1 by default: a loaded machine
// lends a pool of threads unevenly from one round to the next). Costs are the CPU time of the thread doing
// the work (the caller's, or the road's streaming thread), so that time spent waiting for a core on a busy
// machine does not count; --clock=wall measures elapsed time instead (needed with more than one thread).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/InterleavedRounds.h"
#include "include/StandardFrameSizes.h"
#include "include/VirtualCameraRows.h"
#include "include/VirtualCameraSlots.h"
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
constexpr const char* kMethods[] = {"nearest", "bilinear", "bicubic", "area", "lanczos4"};

using Clock = std::chrono::steady_clock;

// Which clock the costs are read from: one for every measurement of a run.
bool g_wallClock = false;

// A point on the cost clock of the given thread's CPU time (the calling thread's when none is given).
double CostNowMs(clockid_t threadClock = CLOCK_THREAD_CPUTIME_ID) {
  timespec now{};
  clock_gettime(g_wallClock ? CLOCK_MONOTONIC : threadClock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A device whose clients ask for every size, with its 18 slots in this process's memory, allocated once.
// It lends its slots for writing in place, and copies a frame handed to a PutFrame operation into the
// slot as the real device does: whichever way the sink delivers, its work lands in the same buffers.
class CMemoryCamera : public TVirtualCameraRows<>, public IVirtualCameraSlots {
 public:
  // Lending no slots, the camera is fed through its PutFrame operations only.
  explicit CMemoryCamera(bool lendSlots) : m_lendSlots(lendSlots) {
    for (int row = 0; row < kStandardFrameSizeCount; ++row) {
      m_slots[row].assign(std::size_t(StandardFrameSizes[row].width) * StandardFrameSizes[row].height * 3, 0);
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IVirtualCameraControl) {
      *ppv = static_cast<IVirtualCameraControl*>(this);
    } else if (riid == IID_IVirtualCameraSlots && m_lendSlots) {
      *ppv = static_cast<IVirtualCameraSlots*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetRunRequest(LONG) override { return S_OK; }
  HRESULT GetRunRequest(LONG* value) override { *value = 0; return S_OK; }
  HRESULT GetRequestedSizes(DWORD* mask) override { *mask = kEverySize; return S_OK; }

  HRESULT BeginFrame(int row, BYTE** ppPixels) override {
    *ppPixels = m_slots[row].data();
    return S_OK;
  }
  HRESULT EndFrame(int, BOOL) override { return S_OK; }

  BYTE* Slot(int row) { return m_slots[row].data(); }
  void LendSlots(bool lend) { m_lendSlots = lend; }

 private:
  HRESULT PutFrameOfRow(int row, const BYTE* p) override {
    std::memcpy(m_slots[row].data(), p, m_slots[row].size());
    return S_OK;
  }

  bool m_lendSlots;
  std::vector<BYTE> m_slots[kStandardFrameSizeCount];
};

// The device in shared memory fed through its PutFrame operations only, as a device that lends no slots
// is: the road as it ran before the device lent its slots, for comparison.
class CCopyingDevice : public TVirtualCameraRows<> {
 public:
  explicit CCopyingDevice(std::shared_ptr<CVirtualCameraDevice> device) : m_device(std::move(device)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetRunRequest(LONG value) override { return m_device->SetRunRequest(value); }
  HRESULT GetRunRequest(LONG* value) override { return m_device->GetRunRequest(value); }
  HRESULT GetRequestedSizes(DWORD* mask) override { return m_device->GetRequestedSizes(mask); }

 private:
  HRESULT PutFrameOfRow(int row, const BYTE* p) override { return m_device->PutFrame(row, p); }

  std::shared_ptr<CVirtualCameraDevice> m_device;
};

std::vector<BYTE> TestFrame() {
  std::vector<BYTE> frame(std::size_t(kWidth) * kHeight * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE((i * 7) ^ (i >> 11));
  return frame;
}

// The sink alone: FrameSinkRGB24 into the memory camera.
class CSinkAlone {
 public:
  explicit CSinkAlone(CMemoryCamera& camera, int code) : m_camera(camera), m_frame(TestFrame()) {
    m_feed.m_pVirtualCamera = &camera;
    m_feed.m_nResize = code;
  }
  // A round with the camera lending its slots or not, leaving it as the run asked for afterwards.
  double Run(int frames, bool lendSlots, bool lendAfterwards) {
    m_camera.LendSlots(lendSlots);
    const double cost = Run(frames);
    m_camera.LendSlots(lendAfterwards);
    return cost;
  }
  double Run(int frames) {
    SIZE frameSize{kWidth, kHeight};
    const double start = CostNowMs();
    for (int i = 0; i < frames; ++i) {
      FrameSinkRGB24(&m_feed, 0.0, m_frame.data(), int(m_frame.size()), &frameSize, 30);
      benchmark::ClobberMemory();
    }
    return (CostNowMs() - start) / frames;
  }

 private:
  CMemoryCamera& m_camera;
  FeedState m_feed;
  std::vector<BYTE> m_frame;
};

// The floor: what the sink's output cannot go without, into the memory camera's slots. The slots are
// black from their allocation, so bars need no writing here.
class CBareResizes {
 public:
  CBareResizes(CMemoryCamera& camera, int code)
      : m_code(code),
        m_frame(TestFrame()),
        m_source(kHeight, kWidth, CV_8UC3, m_frame.data(), std::size_t(kWidth) * 3) {
    for (int row = 0; row < kStandardFrameSizeCount; ++row) {
      const StandardFrameSize& size = StandardFrameSizes[row];
      if (size.width == kWidth && size.height == kHeight) {
        m_ownSizeSlot = camera.Slot(row);
        continue;
      }
      const cv::Mat slot(size.height, size.width, CV_8UC3, camera.Slot(row), std::size_t(size.width) * 3);
      const LetterboxRegion r = ComputeLetterboxRegion(kWidth, kHeight, size.width, size.height);
      m_regions.push_back(slot(cv::Rect(int(r.x), int(r.y), int(r.width), int(r.height))));
    }
  }
  double Run(int frames) {
    const double start = CostNowMs();
    for (int i = 0; i < frames; ++i) {
      for (cv::Mat& region : m_regions) cv::resize(m_source, region, region.size(), 0, 0, m_code);
      std::memcpy(m_ownSizeSlot, m_frame.data(), m_frame.size());
      benchmark::ClobberMemory();
    }
    return (CostNowMs() - start) / frames;
  }

 private:
  int m_code;
  std::vector<BYTE> m_frame;
  cv::Mat m_source;
  std::vector<cv::Mat> m_regions;
  BYTE* m_ownSizeSlot = nullptr;
};

// Waits until the device has counted `count` frames of its last size (generous: it only guards a hang).
bool WaitForFrameCount(const CVirtualCameraDevice& device, std::uint64_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (device.GetFrameCount(kStandardFrameSizeCount - 1) < count) {
    if (Clock::now() > deadline) return false;
    // Coarse enough not to crowd the streaming thread's core, fine enough beside frames of 10 ms and more.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// The whole road to the device in shared memory. Each round runs the graph without a clock, so the source
// delivers as fast as the road takes frames, and stops it afterwards, so that nothing of the road runs
// during the other side's rounds. A frame counts when it reached the device in its last size (the sink
// writes the sizes in row order). The cost is the streaming thread's: source, Framecatch, sink and device
// all run on it.
class CWholeRoad {
 public:
  CWholeRoad(CFramecatchRoad& road, FeedState& feed, const CVirtualCameraDevice& device)
      : m_road(road), m_feed(feed), m_device(device) {
    m_road.graph->QueryInterface(IID_IMediaFilter, m_filter.put_void());
    m_road.framecatch->SetCallback(&CWholeRoad::Sink, this);
  }
  // A round with the sink feeding `camera` (the graph is stopped between rounds, so no frame sees the change).
  double Run(int frames, IVirtualCameraControl* camera) {
    m_feed.m_pVirtualCamera.store(camera);
    return Run(frames);
  }
  double Run(int frames) {
    if (!m_filter || FAILED(m_filter->SetSyncSource(nullptr)) || FAILED(m_road.control->Run())) return -1;
    // The first frame after the start is not timed: it carries the graph's start-up.
    std::uint64_t next = m_device.GetFrameCount(kStandardFrameSizeCount - 1) + 1;
    double result = -1;
    if (WaitForFrameCount(m_device, next)) {
      const double start = CostNowMs(m_streamingClock.load());
      if (WaitForFrameCount(m_device, next + std::uint64_t(frames)))
        result = (CostNowMs(m_streamingClock.load()) - start) / frames;
    }
    m_road.control->Stop();
    return result;
  }

 private:
  // FrameSinkRGB24 as Framecatch's callback, noting the CPU clock of the thread that calls it.
  static void Sink(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps) {
    auto* self = static_cast<CWholeRoad*>(context);
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) self->m_streamingClock.store(clock);
    FrameSinkRGB24(&self->m_feed, time, data, size, frameSize, fps);
  }

  CFramecatchRoad& m_road;
  FeedState& m_feed;
  const CVirtualCameraDevice& m_device;
  CGraphRef<IMediaFilter> m_filter;
  std::atomic<clockid_t> m_streamingClock{CLOCK_THREAD_CPUTIME_ID};
};

struct Options {
  int rounds = 11;
  int frames = 3;
  int threads = 1;
  bool wallClock = false;
  bool copies = false;  // the devices lend no slots: every frame goes through a PutFrame operation
  bool against = false;  // also compares frames made in the slots against frames handed over as copies
  std::vector<int> codes = {0, 1, 2, 3, 4};
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      const std::string prefix = std::string(name) + "=";
      return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
    };
    if (const char* v = value("--rounds")) options->rounds = std::atoi(v);
    else if (const char* v = value("--frames")) options->frames = std::atoi(v);
    else if (const char* v = value("--threads")) options->threads = std::atoi(v);
    else if (const char* v = value("--clock")) options->wallClock = std::string(v) == "wall";
    else if (const char* v = value("--deliver")) options->copies = std::string(v) == "copies";
    else if (arg == "--against-copies") options->against = true;
    else if (const char* v = value("--codes")) {
      options->codes.clear();
      for (const char* p = v; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '4') options->codes.push_back(*p - '0');
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds=N] [--frames=N] [--threads=N] [--clock=cpu|wall] [--deliver=slots|copies]\n"
                   "          [--against-copies] [--codes=01234]\n"
                   "  rounds of N frames per side, interleaved; OpenCV threads on both sides; the clock of the costs;\n"
                   "  frames made in the devices' slots, or handed over to be copied (and both compared);\n"
                   "  interpolation codes\n",
                   argv[0]);
      return false;
    }
  }
  return options->rounds > 0 && options->frames > 0 && options->threads > 0 && !options->codes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  // The road's device and registry entries are this run's own, never a real device's of this machine.
  const std::string prefix = "ornbench_" + std::to_string(getpid()) + "_";
  setenv("ORNVIS_SHM_PREFIX", prefix.c_str(), 0);
  cv::setNumThreads(options.threads);
  // Other threads' work would escape one thread's CPU clock.
  g_wallClock = options.wallClock || options.threads > 1;
  std::printf("1280x720 RGB24 into all 18 sizes; OpenCV threads %d; %s; %d rounds of %d frames per side, interleaved\n",
              cv::getNumThreads(), g_wallClock ? "elapsed time" : "CPU time of the working thread", options.rounds,
              options.frames);

  CFramecatchRegistration registration(ORN_FRAMECATCH_PLUGIN);
  if (!registration.Registered() || CreateVirtualCameraDevice() != S_OK) {
    std::fprintf(stderr, "Framecatch or the device could not be set up\n");
    return 1;
  }
  const auto device = CVirtualCameraDevice::Open();
  if (!device || device->SetRequestedSizes(kEverySize) != S_OK) {
    std::fprintf(stderr, "the device does not take the sizes\n");
    DestroyVirtualCameraDevice();
    return 1;
  }

  CMemoryCamera camera(!options.copies);
  // The device's control object as the program finds it, and the same device fed through copies only.
  CGraphRef<IVirtualCameraControl> control = CGraphRef<IVirtualCameraControl>::Adopt(FindVirtualCameraControl());
  CCopyingDevice copyingDevice(device);
  IVirtualCameraControl* roadCamera = options.copies ? &copyingDevice : control.get();
  if (!control) {
    std::fprintf(stderr, "the device is not listed among the capture devices\n");
    DestroyVirtualCameraDevice();
    return 1;
  }
  if (options.copies) std::printf("frames handed to the devices' PutFrame operations, which copy them\n");
  const CCostTable table("ms/frame");
  table.PrintHeader();
  for (const int code : options.codes) {
    const std::string method = kMethods[code];
    CSinkAlone sink(camera, code);
    CBareResizes floor(camera, code);
    const auto sinkToFloor = CompareInterleaved(options.rounds, [&](ComparedSide side) {
      return side == ComparedSide::Ours ? sink.Run(options.frames) : floor.Run(options.frames);
    });
    table.PrintRow(method + ": sink / bare resizes", "feed_sink_" + method, sinkToFloor, 1.15);

    FeedState feed;
    feed.m_nResize = code;
    CFramecatchRoad road;
    std::optional<CInterleavedRatios> roadToSink, roadToCopies;
    if (road.Build(kWidth, kHeight, 1, &feed) == S_OK) {
      CWholeRoad whole(road, feed, *device);
      roadToSink = CompareInterleaved(options.rounds, [&](ComparedSide side) {
        return side == ComparedSide::Ours ? whole.Run(options.frames, roadCamera) : sink.Run(options.frames);
      });
      table.PrintRow(method + ": road / sink alone", "feed_road_" + method, roadToSink, 1.3);
      if (options.against) {
        const auto sinkToCopies = CompareInterleaved(options.rounds, [&](ComparedSide side) {
          return sink.Run(options.frames, side == ComparedSide::Ours, !options.copies);
        });
        table.PrintRow(method + ": sink, slots / copies", "feed_sink_slots_over_copies_" + method, sinkToCopies, 0);
        roadToCopies = CompareInterleaved(options.rounds, [&](ComparedSide side) {
          return whole.Run(options.frames, side == ComparedSide::Ours ? control.get() : &copyingDevice);
        });
        table.PrintRow(method + ": road, slots / copies", "feed_road_slots_over_copies_" + method, roadToCopies, 0);
      }
    } else {
      table.PrintRow(method + ": road / sink alone", "feed_road_" + method, std::nullopt, 1.3);
    }
    road.Stop();
    if (road.framecatch) road.framecatch->SetCallback(nullptr, nullptr);
    feed.m_pVirtualCamera.store(nullptr);  // not the feed's own reference: control and copyingDevice hold theirs
  }
  control = {};
  DestroyVirtualCameraDevice();
  // A missed target is marked in the table; the run itself succeeded.
  return 0;
}
