// The program itself as the camera's writer: Ornvis in desktop mode under Xvfb, the camera bridge on a
// private PipeWire, and two camera programs (GStreamer's pipewiresrc) asking for two sizes at once: each
// gets the desktop at its own size, letterboxed.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ornvis/engine/Arch.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/outside/vcam/VcamPeers.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {
using namespace std::chrono_literals;
constexpr char kNode[] = "ornvis_video_driver";
constexpr char kSecondNode[] = "ornvis_video_driver_2";
constexpr auto kStart = 120s;
constexpr int kDesktopMode = 2;

class VcamProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    const std::string missing = CPipeWirePeers::MissingTool();
    if (!missing.empty()) GTEST_SKIP() << missing;
    // Kept open for the whole test: the server resets its screen when its last client leaves.
    m_painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_painter, nullptr);
    PaintKnownPicture(m_painter);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    CArch arch;
    arch.m_Settings.m_nSourceMode = kDesktopMode;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    DestroyVirtualCameraDevice();
    ASSERT_TRUE(m_peers.Start());
    m_run = m_peers.RuntimeFolder();
    m_bridge = SpawnPeer({ORNVIS_VCAM_PATH, "serve"}, m_run + "/bridge.log");
    ASSERT_TRUE(WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kNode) != std::string::npos; }, 15s))
        << CommandOutput("cat " + m_run + "/bridge.log");
  }
  void TearDown() override {
    StopPeer(m_bridge);
    if (m_painter != nullptr) XCloseDisplay(m_painter);
  }

  // A camera program streaming BGR at that size from the camera, each frame into a file of its own.
  struct CameraClient {
    int width = 0, height = 0;
    std::string folder;
    pid_t pid = -1;
  };
  CameraClient StartClient(int width, int height, const std::string& camera) {
    CameraClient client{width, height, m_run + "/" + std::to_string(width) + "x" + std::to_string(height)};
    std::filesystem::create_directories(client.folder);
    client.pid = SpawnPeer({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + camera, "!",
                            "video/x-raw,format=BGR,width=" + std::to_string(width) +
                                ",height=" + std::to_string(height),
                            "!", "multifilesink", "location=" + client.folder + "/%06d.bgr", "max-files=3"},
                           m_run + "/client.log");
    return client;
  }
  // What the client saw last, top row first, once it is stopped: the newest file may have been cut short by
  // the stop, the one before it is whole.
  static std::vector<BYTE> LastPicture(const CameraClient& client) {
    std::vector<std::filesystem::path> frames;
    for (const auto& entry : std::filesystem::directory_iterator(client.folder)) frames.push_back(entry.path());
    std::sort(frames.begin(), frames.end());
    if (frames.size() < 2) return {};
    std::ifstream in(frames[frames.size() - 2], std::ios::binary);
    std::vector<BYTE> frame(static_cast<std::size_t>(client.width) * client.height * 3);
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    return in ? frame : std::vector<BYTE>{};
  }

  Display* m_painter = nullptr;
  CPipeWirePeers m_peers;
  std::string m_run;
  pid_t m_bridge = -1;
};

void ExpectColour(const std::vector<BYTE>& frame, int width, int x, int y, Bgr want, const std::string& label) {
  ASSERT_FALSE(frame.empty()) << label;
  const BYTE* px = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
  EXPECT_NEAR(px[0], want.b, 40) << label << " at " << x << "," << y;
  EXPECT_NEAR(px[1], want.g, 40) << label << " at " << x << "," << y;
  EXPECT_NEAR(px[2], want.r, 40) << label << " at " << x << "," << y;
}
}  // namespace

TEST_F(VcamProgram, TwoCameraProgramsAtOnceGetTheDesktopEachAtItsOwnSizeLetterboxed) {
  COrnvisProcess ornvis;
  ASSERT_TRUE(WaitForLog("Video source: Desktop(Full area)", kStart)) << ReadOrnvisLog();
  auto device = CVirtualCameraDevice::Open();
  ASSERT_NE(device, nullptr);
  const int wideRow = VcamRowOf(1280, 720), smallRow = VcamRowOf(640, 480);
  const std::uint64_t wideBefore = device->GetFrameCount(wideRow), smallBefore = device->GetFrameCount(smallRow);
  // The first program opens the camera by its name; while that streams, the second opens the camera offered
  // beside it, which takes any size.
  CameraClient wide = StartClient(1280, 720, kNode);
  EXPECT_TRUE(WaitFor([&] { return device->GetFrameCount(wideRow) >= wideBefore + 5; }, 60s))
      << "the program made no 1280x720 frames\n" << CommandOutput("cat " + m_run + "/client.log");
  ASSERT_TRUE(WaitFor([&] { return CommandOutput("pw-cli ls Node").find(kSecondNode) != std::string::npos; }, 10s))
      << CommandOutput("cat " + m_run + "/bridge.log");
  CameraClient small = StartClient(640, 480, kSecondNode);
  // Both sizes at once, from the program's one source.
  const DWORD both = StandardFrameSizes[wideRow].bit | StandardFrameSizes[smallRow].bit;
  EXPECT_TRUE(WaitFor([&] {
    DWORD mask = 0;
    device->GetRequestedSizes(&mask);
    return (mask & both) == both && device->GetFrameCount(smallRow) >= smallBefore + 5 &&
           device->GetFrameCount(wideRow) >= wideBefore + 10;
  }, 60s)) << "the program did not make both sizes\n" << CommandOutput("cat " + m_run + "/client.log");
  std::this_thread::sleep_for(1s);  // the bridge sends them on at its own rate
  StopPeer(wide.pid);
  StopPeer(small.pid);
  // The 1280 x 800 screen (red above blue) in 1280 x 720: 1152 x 720 with bars of 64 left and right. Probed
  // on the right, away from the program's own window at the top left.
  const auto widePicture = LastPicture(wide);
  ExpectColour(widePicture, 1280, 1270, 360, kBlack, "1280x720 right bar");
  ExpectColour(widePicture, 1280, 1100, 150, kRed, "1280x720 top right");
  ExpectColour(widePicture, 1280, 1100, 600, kBlue, "1280x720 bottom right");
  // In 640 x 480: 640 x 400 with bars of 40 above and below.
  const auto smallPicture = LastPicture(small);
  ExpectColour(smallPicture, 640, 600, 15, kBlack, "640x480 top bar");
  ExpectColour(smallPicture, 640, 600, 465, kBlack, "640x480 bottom bar");
  ExpectColour(smallPicture, 640, 600, 100, kRed, "640x480 top right");
  ExpectColour(smallPicture, 640, 600, 380, kBlue, "640x480 bottom right");
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kStart), 0);
}
