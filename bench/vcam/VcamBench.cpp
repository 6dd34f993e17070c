// The cost of offering the program's picture to a camera client: FrameSinkRGB24 with a 1280x720 frame
// into the virtual camera device, read by `ornvis-vcam serve` and sent to a GStreamer pipewiresrc client
// at 1280x720 (in the format the client takes first), against the floor: the sink alone, into the same
// device, with the same size asked for and nobody reading it.
//
// Both sides feed 30 frames a second, as the program's sources do. The cost per frame is the CPU time of
// the sink's thread, plus, for our side, that of the bridge and the PipeWire daemon over the same frames
// (the client's own work is the client's). Rounds of the two sides are interleaved so that a change of the
// machine's load falls on both alike; the report gives the median cost of each side, the cost ratio
// (ours over the floor, lower is better) and the frames per second the client received.
//
// Usage: vcam_bench [--rounds=N] [--frames=N] [--format=YUY2|NV12|I420|BGR]
// (needs pipewire, wireplumber, dbus-run-session, gst-launch-1.0; the format is the one the client asks
// for, by default the one the camera offers first)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchLine.h"
#include "bench/support/InterleavedRounds.h"
#include "include/StandardFrameSizes.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/FeedState.h"
#include "outside/vcam/VcamControl.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "tests/outside/vcam/VcamPeers.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;
constexpr char kNode[] = "ornvis_video_driver";

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// User and system time of a process (all its threads) in milliseconds, from /proc.
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt: fields 3 to 13
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Frames the client received so far: fakesink under gst-launch -v says one "chain" line per buffer (line
// buffered by stdbuf: into a file, stdio would hold them back by the kilobyte).
long FramesReceived(const std::string& log) {
  std::ifstream in(log);
  long count = 0;
  for (std::string line; std::getline(in, line);) count += line.find("chain") != std::string::npos;
  return count;
}

class CBench {
 public:
  bool Start(std::string* why) {
    *why = CPipeWirePeers::MissingTool();
    if (!why->empty()) return false;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      *why = "XDG_RUNTIME_DIR is not set (bench/run-all sets a private one)";
      return false;
    }
    if (!m_peers.Start()) {
      *why = "PipeWire did not start";
      return false;
    }
    m_run = m_peers.RuntimeFolder();
    if (FAILED(CreateVirtualCameraDevice()) || !(m_device = CVirtualCameraDevice::Open()) ||
        FAILED(CVcamControl::CreateInstance(IID_IVirtualCameraControl, reinterpret_cast<void**>(&m_control)))) {
      *why = "no virtual camera device";
      return false;
    }
    m_bridge = SpawnPeer({ORNVIS_VCAM_PATH, "serve"}, m_run + "/bench-bridge.log");
    if (!WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kNode) != std::string::npos; }, 15s)) {
      *why = "the bridge's camera did not appear";
      return false;
    }
    m_feed.m_pVirtualCamera = m_control;
    m_frame.resize(std::size_t(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < m_frame.size(); ++i) m_frame[i] = BYTE((i * 7) ^ (i >> 11));
    return true;
  }
  ~CBench() {
    m_feed.m_pVirtualCamera = nullptr;
    if (m_control) m_control->Release();
    StopPeer(m_bridge);
    m_device.reset();
    DestroyVirtualCameraDevice();
  }

  // One round of a side: the CPU milliseconds per frame, or -1 when the side could not run.
  double Measure(ComparedSide side, int frames, const std::string& format) {
    const DWORD bit = StandardFrameSizes[VcamRowOf(kWidth, kHeight)].bit;
    pid_t client = -1;
    const std::string log = m_run + "/bench-client.log";
    if (side == ComparedSide::Ours) {
      // Gone before the client starts: the last round's count must not pass for this one's.
      std::remove(log.c_str());
      client = SpawnPeer({"stdbuf", "-oL", "gst-launch-1.0", "-v", "pipewiresrc",
                          std::string("target-object=") + kNode, "!",
                          "video/x-raw,format=" + format + ",width=1280,height=720", "!", "fakesink", "silent=false",
                          "sync=false"},
                         log);
      if (!WaitFor([&] { return FramesReceived(log) > 5; }, 10s)) {
        StopPeer(client);
        return -1;
      }
    } else {
      m_device->AddRequestedSizes(bit);  // what a client would ask for, with nobody reading
    }
    const long received = FramesReceived(log);
    const double bridge = ProcessCpuMs(m_bridge) + ProcessCpuMs(m_peers.PipeWirePid());
    const auto wallStart = Clock::now();
    double sink = 0;
    SIZE size{kWidth, kHeight};
    auto next = Clock::now();
    for (int i = 0; i < frames; ++i) {
      const double start = ThreadCpuMs();
      FrameSinkRGB24(&m_feed, 0.0, m_frame.data(), int(m_frame.size()), &size, 30);
      sink += ThreadCpuMs() - start;
      next += std::chrono::microseconds(1000000 / 30);
      std::this_thread::sleep_until(next);
    }
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    double cost = sink;
    if (side == ComparedSide::Ours) {
      cost += ProcessCpuMs(m_bridge) + ProcessCpuMs(m_peers.PipeWirePid()) - bridge;
      m_clientFps.push_back(double(FramesReceived(log) - received) / wallSeconds);
      StopPeer(client);
      WaitFor([&] { return Mask() == 0; }, 5s);
    } else {
      m_device->RemoveRequestedSizes(bit);
    }
    return cost / frames;
  }
  double MedianClientFps() const {
    std::vector<double> sorted(m_clientFps);
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }

 private:
  DWORD Mask() const {
    DWORD mask = 0;
    m_device->GetRequestedSizes(&mask);
    return mask;
  }

  CPipeWirePeers m_peers;  // first: stopped after everything that uses it
  std::string m_run;
  pid_t m_bridge = -1;
  std::shared_ptr<CVirtualCameraDevice> m_device;
  IVirtualCameraControl* m_control = nullptr;
  FeedState m_feed;
  std::vector<BYTE> m_frame;
  std::vector<double> m_clientFps;
};

std::string Option(int argc, char** argv, const char* name, const std::string& fallback) {
  const std::string prefix = std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::atoi(Option(argc, argv, "--rounds", "5").c_str());
  const int frames = std::atoi(Option(argc, argv, "--frames", "90").c_str());
  const std::string format = Option(argc, argv, "--format", "YUY2");
  CBench bench;
  std::string why;
  if (!bench.Start(&why)) {
    std::printf("vcam_bench: could not run: %s\n", why.c_str());
    return 1;
  }
  const auto result =
      CompareInterleaved(rounds, [&](ComparedSide side) { return bench.Measure(side, frames, format); });
  if (!result) {
    std::printf("vcam_bench: a round could not run (see the logs in %s)\n", std::getenv("XDG_RUNTIME_DIR"));
    return 1;
  }
  std::printf("CPU per frame, sink to a PipeWire client at 1280x720 %s: %.3f ms; the sink alone: %.3f ms\n",
              format.c_str(), result->MedianOurs(), result->MedianFloor());
  std::printf("cost ratio (ours / floor, lower is better): median %.2f, minimum %.2f over %d rounds\n",
              result->MedianRatio(), result->MinRatio(), result->Rounds());
  std::printf("frames per second the client received: %.1f (the sink fed 30)\n", bench.MedianClientFps());
  PrintBenchLine("vcam_" + format, *result, "ms/frame", "-");
  return 0;
}
