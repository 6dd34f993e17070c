// The webcam graph feeding the virtual camera device, with ornvis-vcam in processes of its own reading
// back what a camera client would see: the test webcam's picture, upright, whether the webcam's own RGB24
// reached the grabber or its MJPEG went through the outside decoder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/VirtualCameraLookup.h"
#include "ornvis/engine/WebcamCapture.h"
#include "outside/vcam/VcamClient.h"
#include "outside/vcam/VcamLifecycle.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/outside/vcam/VcamCli.h"

namespace {
// Frames the device received at 640x480, as ornvis-vcam counts them (-1: not listed).
int DeliveredFrames() {
  const auto result = RunVcamCli({"counts"});
  if (result.exitCode != kVcamExitOk) return -1;
  const std::string text = "\n" + result.output;
  const size_t at = text.find("\n640x480 ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 9);
}

// What a camera client sees at 640x480, top row first.
cv::Mat ClientPicture() {
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-webcam-640x480.png")).string();
  const auto result = RunVcamCli({"save", "640x480", path});
  EXPECT_EQ(result.exitCode, kVcamExitOk) << result.output;
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  std::filesystem::remove(path);
  return image;
}
}  // namespace

TEST(WebcamCaptureProcess, TheVirtualCameraShowsTheWebcamsPicture) {
  ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  // libavcodec leaves its one-time tables behind when it is unloaded with the decoder.
  ASSERT_NE(LoadLibrary("OrnVideo.ax"), nullptr);
  ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
  ASSERT_EQ(RunVcamCli({"mask", "640x480"}).exitCode, kVcamExitOk);
  struct Case {
    const char* name;
    int tolerance;
  };
  const Case cases[] = {{"Ornvis Test Webcam", 4}, {"Ornvis MJPG Webcam", 24}};
  for (const Case& c : cases) {
    FeedState feed;
    feed.m_fnFindCamera = &FindVirtualCameraControl;
    feed.m_nResize = 1;
    CFakeCaptureOwner owner;
    owner.feed = &feed;
    {
      CWebcamCapture webcam(&owner, 640, 480, 30, nullptr, c.name);
      ASSERT_TRUE(webcam.Ready()) << c.name << ": " << owner.LastBox();
      const int before = DeliveredFrames();
      ASSERT_TRUE(webcam.PlayVideo()) << c.name << ": " << owner.LastBox();
      EXPECT_TRUE(WaitUntil([&] { return DeliveredFrames() > before + 2; })) << c.name;
    }
    if (IVirtualCameraControl* camera = feed.m_pVirtualCamera.exchange(nullptr)) camera->Release();
    cv::Mat picture = ClientPicture();
    ASSERT_EQ(picture.cols, 640) << c.name;
    ASSERT_EQ(picture.rows, 480) << c.name;
    cv::Mat bottomUp;
    cv::flip(picture, bottomUp, 0);
    ExpectTestPicture(bottomUp.data, 640, 480, 3, static_cast<int>(bottomUp.step), c.tolerance, c.name);
  }
  DestroyVirtualCameraDevice();
}
