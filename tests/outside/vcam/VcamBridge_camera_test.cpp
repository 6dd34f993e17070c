// The device as a camera that other programs open: `ornvis-vcam serve` against a private PipeWire and
// WirePlumber, read by GStreamer's pipewiresrc as any camera program would.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"

namespace {
using namespace std::chrono_literals;
constexpr char kNode[] = "ornvis_video_driver";
// Every wait of these tests is bounded: a fault shows as a failure within seconds, not as ctest's time-out.
constexpr auto kPeerStops = 3s;
constexpr char kCommandLimit[] = "timeout -k 1 5 ";

// Each peer leads a process group of its own, so that stopping it ends what it started too (the session
// bus and WirePlumber under dbus-run-session) instead of leaving them to outlive the test.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here: the test may signal the group before the child ran
  return pid;
}

// Reaps what of the peer's group has ended; true once nothing of it is left. The test process is the
// subreaper of its peers (see SetUp), so members whose parent ended before them are reaped here too.
bool ReapGroup(pid_t leader, int* leaderStatus, int flags) {
  int status = 0;
  for (pid_t ended; (ended = waitpid(-leader, &status, flags)) != 0;) {
    if (ended < 0) return errno == ECHILD;
    if (ended == leader) *leaderStatus = status;
  }
  return false;
}

// Asks the peer's group to end, kills what is left after kPeerStops, and reaps all of it. Returns the
// peer's exit code when it ended as asked, -1 when it ended by a signal and -2 when it had to be killed.
int Stop(pid_t& pid) {
  if (pid <= 0) return -2;
  kill(-pid, SIGTERM);
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + kPeerStops;
  bool ended = false;
  while (!(ended = ReapGroup(pid, &status, WNOHANG)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    ReapGroup(pid, &status, 0);
  }
  pid = -1;
  if (!ended || status == -1) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  // A tool that hangs (a PipeWire that stopped answering) is cut off instead of holding the test.
  if (FILE* pipe = popen((kCommandLimit + command).c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    pclose(pipe);
  }
  return output;
}

bool HaveTool(const char* tool) { return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A picture whose halves cannot be confused when turned over or when R and B swap: red above, blue below.
std::vector<BYTE> RedOverBlue(int row) {
  const int w = StandardFrameSizes[row].width, h = StandardFrameSizes[row].height;
  std::vector<BYTE> frame(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {  // the device's rows run bottom first
    const bool top = y >= h / 2;
    for (int x = 0; x < w; ++x) {
      BYTE* p = &frame[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = top ? 0 : 255;  // B
      p[1] = 0;
      p[2] = top ? 255 : 0;  // R
    }
  }
  return frame;
}

class VcamBridge : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pipewire", "wireplumber", "dbus-run-session", "pw-cli", "gst-launch-1.0"}) {
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
    // Peers that the peers start (the session bus under dbus-run-session) are reaped here, not left over.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    m_run = std::getenv("XDG_RUNTIME_DIR");
    // A fresh world per test: the sockets and the device of the previous test are gone.
    for (const char* socket : {"/pipewire-0", "/pipewire-0-manager"}) unlink((m_run + socket).c_str());
    DestroyVirtualCameraDevice();
    m_pipewire = Spawn({"pipewire"}, m_run + "/pipewire.log");
    ASSERT_TRUE(WaitFor([&] { return access((m_run + "/pipewire-0").c_str(), F_OK) == 0; }, 10s));
    m_wireplumber = Spawn({"dbus-run-session", "--", "wireplumber"}, m_run + "/wireplumber.log");
    ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
    m_device = CVirtualCameraDevice::Open();
    ASSERT_NE(m_device, nullptr);
    m_device->SetRequestedSizes(StandardFrameSizes[0].bit);  // left by a bridge that died
    m_bridge = Spawn({ORNVIS_VCAM_PATH, "serve"}, m_run + "/bridge.log");
    ASSERT_TRUE(WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kNode) != std::string::npos; }, 15s))
        << CommandOutput("cat " + m_run + "/bridge.log");
  }
  void TearDown() override {
    StopWriter();
    for (pid_t& client : m_clients) Stop(client);
    // The bridge ends when asked, promptly and cleanly (its PipeWire thread stopped, nothing leaked).
    if (m_bridge > 0) {
      EXPECT_EQ(Stop(m_bridge), 0) << CommandOutput("cat " + m_run + "/bridge.log");
    }
    Stop(m_wireplumber);
    Stop(m_pipewire);
  }

  DWORD Mask() const {
    DWORD mask = 0;
    m_device->GetRequestedSizes(&mask);
    return mask;
  }
  // A camera program reading a number of frames of one size, then leaving; its frames land in a file of raw
  // BGR. Returns its place in m_clients.
  std::size_t StartClient(int width, int height, const std::string& file, int frames) {
    m_clients.push_back(Spawn({"gst-launch-1.0", "-q", "pipewiresrc", std::string("target-object=") + kNode,
                               "num-buffers=" + std::to_string(frames), "!",
                               "video/x-raw,format=BGR,width=" + std::to_string(width) + ",height=" +
                                   std::to_string(height),
                               "!", "filesink", "location=" + file},
                              m_run + "/client.log"));
    return m_clients.size() - 1;
  }
  // The program's side: frames of the row's size at about 30 per second.
  void StartWriter(int row) {
    m_writing = true;
    m_writer = std::thread([this, row] {
      const auto frame = RedOverBlue(row);
      while (m_writing) {
        m_device->PutFrame(row, frame.data());
        std::this_thread::sleep_for(33ms);
      }
    });
  }
  void StopWriter() {
    m_writing = false;
    if (m_writer.joinable()) m_writer.join();
  }
  // The last whole frame the client wrote (the file holds its frames one after another), read from the end.
  static std::vector<BYTE> LastFrame(const std::string& file, int row) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(VcamFrameBytes(row));
    const std::streamoff bytes = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (bytes < size) return {};
    std::vector<BYTE> frame(static_cast<std::size_t>(size));
    in.seekg((bytes / size - 1) * size);
    in.read(reinterpret_cast<char*>(frame.data()), size);
    return in ? frame : std::vector<BYTE>{};
  }
  // The client's exit code once it ended by itself (reaped and forgotten), -2 when it was still running after
  // the limit (TearDown stops it).
  int Exit(std::size_t client, std::chrono::milliseconds limit) {
    pid_t& pid = m_clients[client];
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -2;
  }

  std::string m_run;
  pid_t m_pipewire = -1, m_wireplumber = -1, m_bridge = -1;
  std::vector<pid_t> m_clients;
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::atomic<bool> m_writing{false};
  std::thread m_writer;
};
}  // namespace

TEST_F(VcamBridge, TheNodeIsACameraAndTheBridgeClearsStaleSizes) {
  const std::string node = CommandOutput(std::string("pw-cli info ") + kNode);
  EXPECT_NE(node.find("\"Video/Source\""), std::string::npos) << node;
  EXPECT_NE(node.find("\"Camera\""), std::string::npos) << node;
  EXPECT_NE(node.find("Ornvis Video Driver"), std::string::npos) << node;
  EXPECT_EQ(Mask(), 0u);
}

TEST_F(VcamBridge, AClientGetsTheProgramsFramesUprightAndItsSizeOnlyWhileItReads) {
  const int row = VcamRowOf(640, 480);
  const DWORD bit = StandardFrameSizes[row].bit;
  StartWriter(row);
  const std::string file = m_run + "/640x480.bgr";
  // About three seconds of frames: long enough to see the size asked for while it reads, short enough that
  // the file stays small and the client leaves by itself.
  const std::size_t client = StartClient(640, 480, file, 90);
  EXPECT_TRUE(WaitFor([&] { return (Mask() & bit) != 0; }, 5s)) << CommandOutput("cat " + m_run + "/client.log");
  ASSERT_EQ(Exit(client, 15s), 0) << CommandOutput("cat " + m_run + "/client.log");
  EXPECT_TRUE(WaitFor([&] { return (Mask() & bit) == 0; }, 5s)) << std::hex << Mask();
  const auto frame = LastFrame(file, row);
  ASSERT_EQ(frame.size(), VcamFrameBytes(row));
  struct Probe {
    int x, y;
    BYTE b, g, r;
  };
  for (const Probe& p : {Probe{0, 0, 0, 0, 255}, Probe{639, 100, 0, 0, 255}, Probe{320, 479, 255, 0, 0},
                         Probe{5, 300, 255, 0, 0}}) {
    const BYTE* px = &frame[(static_cast<std::size_t>(p.y) * 640 + p.x) * 3];
    EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
  }
}

TEST_F(VcamBridge, AClientWithoutAProgramRaisesTheRunRequestAndSeesBlack) {
  const int row = VcamRowOf(320, 240);
  const std::string file = m_run + "/320x240.bgr";
  const std::size_t client = StartClient(320, 240, file, 45);
  EXPECT_TRUE(WaitFor([&] {
    LONG run = 0;
    m_device->GetRunRequest(&run);
    return run != 0;
  }, 5s));
  EXPECT_EQ(Exit(client, 15s), 0) << CommandOutput("cat " + m_run + "/client.log");
  const auto frame = LastFrame(file, row);
  ASSERT_EQ(frame.size(), VcamFrameBytes(row));
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](BYTE b) { return b == 0; }));
}

TEST_F(VcamBridge, RenamingTheDeviceRenamesTheCamera) {
  ASSERT_EQ(m_device->SetFriendlyName("Kitchen Camera"), S_OK);
  // The listing is what camera programs choose from: the new name there, under its node name, the old one gone.
  std::string listed;
  EXPECT_TRUE(WaitFor([&] {
    listed = CommandOutput("pw-cli ls Node");
    return listed.find("\"Kitchen Camera\"") != std::string::npos &&
           listed.find("\"kitchen_camera\"") != std::string::npos && listed.find(kNode) == std::string::npos;
  }, 5s)) << listed << CommandOutput("cat " + m_run + "/bridge.log");
}

TEST_F(VcamBridge, ARenameWaitsForTheStreamingClientToLeave) {
  const std::string file = m_run + "/320x240.bgr";
  const std::size_t client = StartClient(320, 240, file, 150);
  ASSERT_TRUE(WaitFor([&] { return (Mask() & StandardFrameSizes[VcamRowOf(320, 240)].bit) != 0; }, 5s));
  ASSERT_EQ(m_device->SetFriendlyName("Kitchen Camera"), S_OK);
  // Publishing the camera afresh under the client would cut its picture: the client reads all it asked for.
  EXPECT_EQ(Exit(client, 15s), 0) << CommandOutput("cat " + m_run + "/client.log");
  std::string listed;
  EXPECT_TRUE(WaitFor([&] {
    listed = CommandOutput("pw-cli ls Node");
    return listed.find("\"kitchen_camera\"") != std::string::npos && listed.find(kNode) == std::string::npos;
  }, 5s)) << listed << CommandOutput("cat " + m_run + "/bridge.log");
}
