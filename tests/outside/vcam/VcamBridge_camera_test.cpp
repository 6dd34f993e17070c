// The device as a camera that other programs open: `ornvis-vcam serve` against a private PipeWire and
// WirePlumber, read by GStreamer's pipewiresrc as any camera program would.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "tests/outside/vcam/VcamPeers.h"

namespace {
using namespace std::chrono_literals;
constexpr char kNode[] = "ornvis_video_driver";
// The camera offered beside it while it streams.
constexpr char kSecondNode[] = "ornvis_video_driver_2";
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

// Four colours, one per quadrant (rows bottom first). None is saturated: a saturated colour clips back to
// itself through a wrong range or matrix, these move by ten steps or more, and a swapped U and V or R and B
// moves them further.
constexpr BYTE kQuadrantColours[4][3] = {{50, 100, 200}, {90, 160, 60}, {180, 60, 40}, {128, 128, 128}};  // B, G, R

std::vector<BYTE> Quadrants(int row) {
  const int w = StandardFrameSizes[row].width, h = StandardFrameSizes[row].height;
  std::vector<BYTE> frame(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const bool top = y >= h / 2;
    for (int x = 0; x < w; ++x) {
      const bool left = x < w / 2;
      BYTE* p = &frame[(static_cast<std::size_t>(y) * w + x) * 3];
      std::copy_n(kQuadrantColours[(top ? 0 : 2) + (left ? 0 : 1)], 3, p);
    }
  }
  return frame;
}

struct YuvCase {
  const char* format;  // as a client names it
  AVPixelFormat av;
  int width, height;
  std::size_t FrameBytes() const {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    return av == AV_PIX_FMT_YUYV422 ? pixels * 2 : pixels * 3 / 2;
  }
};

// The client's picture back in BGR, as a camera program would see it: BT.601 studio range, planes packed
// one after another.
std::vector<BYTE> ToBgr(const std::vector<BYTE>& picture, const YuvCase& c) {
  SwsContext* context = sws_getContext(c.width, c.height, c.av, c.width, c.height, AV_PIX_FMT_BGR24,
                                       SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (context == nullptr) return {};
  const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(context, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
  const std::size_t luma = static_cast<std::size_t>(c.width) * c.height;
  const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
  int steps[4] = {c.width, 0, 0, 0};
  if (c.av == AV_PIX_FMT_YUYV422) {
    steps[0] = c.width * 2;
  } else if (c.av == AV_PIX_FMT_NV12) {
    planes[1] = picture.data() + luma;
    steps[1] = c.width;
  } else {
    planes[1] = picture.data() + luma;
    planes[2] = planes[1] + luma / 4;
    steps[1] = steps[2] = c.width / 2;
  }
  std::vector<BYTE> bgr(luma * 3);
  uint8_t* out[4] = {bgr.data(), nullptr, nullptr, nullptr};
  const int outSteps[4] = {c.width * 3, 0, 0, 0};
  const int rows = sws_scale(context, planes, steps, 0, c.height, out, outSteps);
  sws_freeContext(context);
  return rows == c.height ? bgr : std::vector<BYTE>{};
}

class VcamBridge : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = CPipeWirePeers::MissingTool();
    if (!missing.empty()) GTEST_SKIP() << missing;
    DestroyVirtualCameraDevice();  // a fresh device per test
    ASSERT_TRUE(m_peers.Start());
    m_run = m_peers.RuntimeFolder();
    ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
    m_device = CVirtualCameraDevice::Open();
    ASSERT_NE(m_device, nullptr);
    m_device->SetRequestedSizes(StandardFrameSizes[0].bit);  // left by a bridge that died
    m_bridge = SpawnPeer({ORNVIS_VCAM_PATH, "serve"}, m_run + "/bridge.log");
    ASSERT_TRUE(WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kNode) != std::string::npos; }, 15s))
        << CommandOutput("cat " + m_run + "/bridge.log");
  }
  void TearDown() override {
    StopWriter();
    for (pid_t& client : m_clients) StopPeer(client);
    // The bridge ends when asked, promptly and cleanly (its PipeWire thread stopped, nothing leaked).
    if (m_bridge > 0) {
      EXPECT_EQ(StopPeer(m_bridge), 0) << CommandOutput("cat " + m_run + "/bridge.log");
    }
  }

  DWORD Mask() const {
    DWORD mask = 0;
    m_device->GetRequestedSizes(&mask);
    return mask;
  }
  // A camera program reading a number of frames of one size, then leaving; its frames land in a file of raw
  // BGR. Returns its place in m_clients.
  std::size_t StartClient(int width, int height, const std::string& file, int frames, const char* format = "BGR",
                          const std::string& camera = kNode) {
    m_clients.push_back(SpawnPeer({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + camera,
                               "num-buffers=" + std::to_string(frames), "!",
                               std::string("video/x-raw,format=") + format + ",width=" + std::to_string(width) +
                                   ",height=" + std::to_string(height),
                               "!", "filesink", "location=" + file},
                              m_run + "/client.log"));
    return m_clients.size() - 1;
  }
  // The program's side: frames of the row's size at about 30 per second (one writer per size).
  void StartWriter(int row, std::vector<BYTE> frame = {}) {
    if (frame.empty()) frame = RedOverBlue(row);
    m_writing = true;
    m_writers.emplace_back([this, row, frame = std::move(frame)] {
      while (m_writing) {
        if (SUCCEEDED(m_device->PutFrame(row, frame.data()))) ++m_written;
        std::this_thread::sleep_for(33ms);
      }
    });
  }
  void StopWriter() {
    m_writing = false;
    for (std::thread& writer : m_writers) writer.join();
    m_writers.clear();
  }
  // The last whole frame the client wrote (the file holds its frames one after another), read from the end.
  static std::vector<BYTE> LastFrame(const std::string& file, int row) { return LastFrame(file, VcamFrameBytes(row)); }
  static std::vector<BYTE> LastFrame(const std::string& file, std::size_t frameBytes) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(frameBytes);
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
  CPipeWirePeers m_peers;  // first: stopped after everything that uses it
  pid_t m_bridge = -1;
  std::vector<pid_t> m_clients;
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::atomic<bool> m_writing{false};
  std::atomic<std::uint64_t> m_written{0};  // frames the writer put into the device
  std::vector<std::thread> m_writers;
};

// The program's red-over-blue picture, upright, in a client's BGR frame of that row's size.
void ExpectRedOverBlue(const std::vector<BYTE>& frame, int row) {
  ASSERT_EQ(frame.size(), VcamFrameBytes(row));
  const int w = StandardFrameSizes[row].width, h = StandardFrameSizes[row].height;
  const BYTE* top = &frame[(static_cast<std::size_t>(h / 4) * w + w / 2) * 3];
  const BYTE* bottom = &frame[(static_cast<std::size_t>(h * 3 / 4) * w + w / 2) * 3];
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
  EXPECT_EQ(bottom[0], 255);
  EXPECT_EQ(bottom[2], 0);
}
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

TEST_F(VcamBridge, AClientAskingForYuvGetsTheProgramsColours) {
  const YuvCase cases[] = {{"I420", AV_PIX_FMT_YUV420P, 640, 480},
                           {"NV12", AV_PIX_FMT_NV12, 1280, 720},
                           {"YUY2", AV_PIX_FMT_YUYV422, 320, 180}};
  for (const YuvCase& c : cases) {
    SCOPED_TRACE(c.format);
    const int row = VcamRowOf(c.width, c.height);
    StartWriter(row, Quadrants(row));
    const std::string file = m_run + "/" + c.format + ".yuv";
    const std::size_t client = StartClient(c.width, c.height, file, 45, c.format);
    EXPECT_EQ(Exit(client, 15s), 0) << CommandOutput("cat " + m_run + "/client.log");
    StopWriter();
    const auto bgr = ToBgr(LastFrame(file, c.FrameBytes()), c);
    ASSERT_EQ(bgr.size(), VcamFrameBytes(row));
    for (int quadrant = 0; quadrant < 4; ++quadrant) {  // probed at its centre, top row first
      const int x = c.width * (quadrant % 2 == 0 ? 1 : 3) / 4, y = c.height * (quadrant < 2 ? 1 : 3) / 4;
      const BYTE* px = &bgr[(static_cast<std::size_t>(y) * c.width + x) * 3];
      // A step or two off is the rounding of two conversions.
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(px[channel], kQuadrantColours[quadrant][channel], 4) << x << "," << y << " channel " << channel;
      }
    }
  }
}

TEST_F(VcamBridge, AClientThatStopsReadingHoldsUpNeitherTheProgramNorOtherClients) {
  const int row = VcamRowOf(640, 480);
  StartWriter(row);
  const std::size_t stalled = StartClient(640, 480, "/dev/null", 100000);
  ASSERT_TRUE(WaitFor([&] { return (Mask() & StandardFrameSizes[row].bit) != 0; }, 5s))
      << CommandOutput("cat " + m_run + "/client.log");
  std::this_thread::sleep_for(500ms);  // let it take some frames before it freezes
  kill(-m_clients[stalled], SIGSTOP);
  const std::uint64_t writtenBefore = m_written;
  const std::string file = m_run + "/reader.bgr";
  const std::size_t reader = StartClient(640, 480, file, 60);
  const int readerExit = Exit(reader, 20s);
  kill(-m_clients[stalled], SIGCONT);  // so that TearDown can end it as asked
  EXPECT_EQ(readerExit, 0) << CommandOutput("cat " + m_run + "/client.log");
  // The reader took two seconds of frames: the writer went on putting frames all along.
  EXPECT_GE(m_written - writtenBefore, 30u);
  const auto frame = LastFrame(file, row);
  ASSERT_EQ(frame.size(), VcamFrameBytes(row));
  EXPECT_EQ(frame[2], 255);  // the top-left pixel is the program's red, not black
  EXPECT_EQ(frame[0], 0);
}

TEST_F(VcamBridge, ABridgeKilledUnderAClientLeavesNoSizeAskedForToTheNextOne) {
  const DWORD bit = StandardFrameSizes[VcamRowOf(320, 240)].bit;
  const std::size_t client = StartClient(320, 240, "/dev/null", 100000);
  ASSERT_TRUE(WaitFor([&] { return (Mask() & bit) != 0; }, 5s)) << CommandOutput("cat " + m_run + "/client.log");
  kill(-m_bridge, SIGKILL);
  int status = 0;
  ReapPeerGroup(m_bridge, &status, 0);
  m_bridge = -1;
  // Nobody cleared the bit: the bridge had no chance to.
  ASSERT_NE(Mask() & bit, 0u);
  // The client is gone too before the next bridge starts (a client that stays would rightly ask again).
  StopPeer(m_clients[client]);
  m_bridge = SpawnPeer({ORNVIS_VCAM_PATH, "serve"}, m_run + "/bridge.log");
  EXPECT_TRUE(WaitFor([&] { return Mask() == 0; }, 5s)) << std::hex << Mask();
  // And the new bridge serves: a new client's size is asked for again.
  StartClient(320, 240, "/dev/null", 100000);
  EXPECT_TRUE(WaitFor([&] { return (Mask() & bit) != 0; }, 10s)) << CommandOutput("cat " + m_run + "/bridge.log");
}

TEST_F(VcamBridge, WhileTheCameraStreamsASecondOneTakesAnySizeAndEachSizeStaysAskedForUntilItsLastClientLeaves) {
  struct Case {
    int firstWidth, firstHeight, secondWidth, secondHeight;
  };
  // Two sizes at once; and one size from both cameras, which must stay asked for while either reads it.
  for (const Case& c : {Case{1280, 720, 640, 480}, Case{640, 480, 640, 480}}) {
    const std::string sizes = std::to_string(c.firstWidth) + "x" + std::to_string(c.firstHeight) + " and " +
                              std::to_string(c.secondWidth) + "x" + std::to_string(c.secondHeight);
    SCOPED_TRACE(sizes);
    const int firstRow = VcamRowOf(c.firstWidth, c.firstHeight), secondRow = VcamRowOf(c.secondWidth, c.secondHeight);
    const DWORD firstBit = StandardFrameSizes[firstRow].bit, secondBit = StandardFrameSizes[secondRow].bit;
    StartWriter(firstRow);
    if (secondRow != firstRow) StartWriter(secondRow);
    const std::string firstFile = m_run + "/first.bgr", secondFile = m_run + "/second.bgr";
    // The first reads long enough to outlast the second by seconds.
    const std::size_t first = StartClient(c.firstWidth, c.firstHeight, firstFile, 240);
    ASSERT_TRUE(WaitFor([&] { return (Mask() & firstBit) != 0; }, 5s)) << CommandOutput("cat " + m_run + "/client.log");
    // The camera streams one size now: another one is offered beside it, listed as a camera of its own.
    std::string second;
    ASSERT_TRUE(WaitFor([&] {
      second = CommandOutput(std::string("pw-cli info ") + kSecondNode);
      return second.find("\"Video/Source\"") != std::string::npos;
    }, 5s)) << CommandOutput("pw-cli ls Node") << CommandOutput("cat " + m_run + "/bridge.log");
    EXPECT_NE(second.find("\"Camera\""), std::string::npos) << second;
    EXPECT_NE(second.find("Ornvis Video Driver (2)"), std::string::npos) << second;
    const std::size_t client = StartClient(c.secondWidth, c.secondHeight, secondFile, 60, "BGR", kSecondNode);
    EXPECT_TRUE(WaitFor([&] { return (Mask() & (firstBit | secondBit)) == (firstBit | secondBit); }, 5s))
        << std::hex << Mask();
    ASSERT_EQ(Exit(client, 15s), 0) << CommandOutput("cat " + m_run + "/client.log");
    // The second client's size goes with it, unless the first still reads it.
    if (secondBit != firstBit) {
      EXPECT_TRUE(WaitFor([&] { return (Mask() & secondBit) == 0; }, 5s)) << std::hex << Mask();
    }
    EXPECT_NE(Mask() & firstBit, 0u) << std::hex << Mask();
    ASSERT_EQ(Exit(first, 20s), 0) << CommandOutput("cat " + m_run + "/client.log");
    EXPECT_TRUE(WaitFor([&] { return Mask() == 0; }, 5s)) << std::hex << Mask();
    // Nobody streams: the camera list is back to the one camera.
    EXPECT_TRUE(WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kSecondNode) == std::string::npos; }, 5s))
        << CommandOutput("pw-cli ls Node");
    StopWriter();
    // Both received the program's picture at their own size, upright.
    ExpectRedOverBlue(LastFrame(firstFile, firstRow), firstRow);
    ExpectRedOverBlue(LastFrame(secondFile, secondRow), secondRow);
  }
}
