// The main road end to end: a 640x480 RGB24 source, the registered Framecatch created by its class id, a
// null renderer behind it, and the camera feed's frame sink as its callback, feeding the virtual camera
// device. ornvis-vcam, in processes of its own, asks for sizes while the graph runs and reads back the
// letterboxed copies.
#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>

#include "include/Framecatch.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/VirtualCameraLookup.h"
#include "outside/vcam/VcamClient.h"
#include "outside/vcam/VcamLifecycle.h"
#include "platform/com/InprocServer.h"
#include "tests/filters/framecatch/FramecatchRoad.h"
#include "tests/outside/vcam/VcamCli.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
const char* const kPluginPath = ORN_FRAMECATCH_PLUGIN;
constexpr int kWidth = 640, kHeight = 480;
constexpr BYTE kGrey = 0x5A;  // what the test source fills its frames with

// Frames the device received for a size, as ornvis-vcam counts them (-1: not listed).
int DeliveredFrames(const std::string& size) {
  const auto result = RunVcamCli({"counts"});
  if (result.exitCode != kVcamExitOk) return -1;
  const std::string text = "\n" + result.output;
  const std::string key = "\n" + size + " ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + key.size());
}

// Waits (generously: this is a "does not hang" bound) until the device has more than `than` frames of size.
bool FramesArrive(const std::string& size, int than) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (DeliveredFrames(size) > than) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

cv::Mat SaveAndLoad(const std::string& size) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-road-" + size + ".png")).string();
  const auto result = RunVcamCli({"save", size, path});
  EXPECT_EQ(result.exitCode, kVcamExitOk) << result.output;
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  std::filesystem::remove(path);
  return image;
}

bool IsBlack(const cv::Vec3b& p) { return p == cv::Vec3b(0, 0, 0); }
bool IsGrey(const cv::Vec3b& p) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - kGrey) > 2) return false;
  }
  return true;
}

// Framecatch registered in a machine-wide folder of the test's own, and the virtual camera device created.
class FramecatchRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_registration.Registered());
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
  }

  void TearDown() override { DestroyVirtualCameraDevice(); }

  CFramecatchRegistration m_registration{kPluginPath};
};
}  // namespace

TEST_F(FramecatchRoadTest, FramesThroughFramecatchReachTheDeviceLetterboxedInEverySizeAskedForWhileRunning) {
  ASSERT_EQ(RunVcamCli({"mask", "320x180,640x480"}).exitCode, kVcamExitOk);

  FeedState state;
  state.m_fnFindCamera = &FindVirtualCameraControl;
  state.m_nResize = 1;
  CFramecatchRoad road;
  ASSERT_EQ(road.Build(kWidth, kHeight, TestVideoFormat{}.frameDuration, &state), S_OK);
  ASSERT_TRUE(SUCCEEDED(road.control->Run()));

  EXPECT_TRUE(FramesArrive("320x180", 0));
  EXPECT_TRUE(FramesArrive("640x480", 0));
  EXPECT_EQ(DeliveredFrames("320x240"), 0) << "a size nobody asked for";

  // A camera client changes what it wants while frames flow: the next frames follow the new mask.
  ASSERT_EQ(RunVcamCli({"mask", "320x240,1280x720"}).exitCode, kVcamExitOk);
  EXPECT_TRUE(FramesArrive("320x240", 0));
  EXPECT_TRUE(FramesArrive("1280x720", 0));
  const int small = DeliveredFrames("320x180");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(FramesArrive("320x240", DeliveredFrames("320x240")));  // still flowing
  EXPECT_EQ(DeliveredFrames("320x180"), small) << "a size no longer asked for";
  road.Stop();

  // 640x480 into 320x180: 240 columns of picture, 40 black either side.
  const cv::Mat wide = SaveAndLoad("320x180");
  ASSERT_EQ(wide.cols, 320);
  ASSERT_EQ(wide.rows, 180);
  for (int y : {0, 90, 179}) {
    for (int x : {0, 39, 280, 319}) EXPECT_TRUE(IsBlack(wide.at<cv::Vec3b>(y, x))) << x << "," << y;
    for (int x : {41, 160, 278}) EXPECT_TRUE(IsGrey(wide.at<cv::Vec3b>(y, x))) << x << "," << y;
  }
  // 640x480 into 1280x720: 960 columns of picture, 160 black either side.
  const cv::Mat large = SaveAndLoad("1280x720");
  ASSERT_EQ(large.cols, 1280);
  ASSERT_EQ(large.rows, 720);
  for (int y : {0, 360, 700}) {
    for (int x : {0, 159, 1120, 1279}) EXPECT_TRUE(IsBlack(large.at<cv::Vec3b>(y, x))) << x << "," << y;
    for (int x : {161, 640, 1118}) EXPECT_TRUE(IsGrey(large.at<cv::Vec3b>(y, x))) << x << "," << y;
  }

  road.framecatch->SetCallback(nullptr, nullptr);
  if (IVirtualCameraControl* camera = state.m_pVirtualCamera.exchange(nullptr)) camera->Release();
  road.grabber = {};
  road.framecatch = {};
  CoFreeUnusedLibraries();
  void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(handle, nullptr) << "Framecatch stays loaded after its last release";
  if (handle != nullptr) dlclose(handle);
}
