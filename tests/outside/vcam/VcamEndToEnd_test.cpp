// The whole road in three processes' worth: ornvis-vcam creates the device and asks for 320x180 and
// 640x480, the camera feed of this process finds the device through the system device enumerator and
// hands it frames, and ornvis-vcam saves what arrived as images.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "VcamCli.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/VirtualCameraLookup.h"
#include "outside/vcam/VcamClient.h"
#include "outside/vcam/VcamLifecycle.h"

using ::testing::HasSubstr;

namespace {
constexpr int kWidth = 640, kHeight = 480;
const cv::Vec3b kTop(30, 60, 200);     // B, G, R of the picture's upper half
const cv::Vec3b kBottom(190, 120, 10); // and of its lower half

// 640x480, bottom row first: the buffer's upper rows are the picture's lower half. A thin vertical
// stripe marks the left side, so a mirrored picture would show.
std::vector<BYTE> MakeFrame() {
  std::vector<BYTE> frame(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int bufferRow = 0; bufferRow < kHeight; ++bufferRow) {
    const cv::Vec3b& colour = bufferRow < kHeight / 2 ? kBottom : kTop;
    for (int x = 0; x < kWidth; ++x) {
      BYTE* p = &frame[(static_cast<std::size_t>(bufferRow) * kWidth + x) * 3];
      const bool stripe = x >= 64 && x < 128;
      p[0] = stripe ? 255 : colour[0];
      p[1] = stripe ? 255 : colour[1];
      p[2] = stripe ? 255 : colour[2];
    }
  }
  return frame;
}

bool IsBlack(const cv::Vec3b& p) { return p == cv::Vec3b(0, 0, 0); }

bool Near(const cv::Vec3b& a, const cv::Vec3b& b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > 2) return false;
  }
  return true;
}

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
}

cv::Mat SaveAndLoad(const std::string& size) {
  const std::string path = TempFile(size + ".png");
  const auto result = RunVcamCli({"save", size, path});
  EXPECT_EQ(result.exitCode, kVcamExitOk) << result.output;
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  std::filesystem::remove(path);
  return image;
}
}  // namespace

TEST(VcamEndToEnd, FramesThroughTheCameraFeedArriveLetterboxedInEveryRequestedSize) {
  ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
  ASSERT_EQ(RunVcamCli({"mask", "320x180,640x480"}).exitCode, kVcamExitOk);

  FeedState state;
  state.m_fnFindCamera = &FindVirtualCameraControl;
  state.m_nResize = 1;  // bilinear
  std::vector<BYTE> frame = MakeFrame();
  SIZE frameSize{kWidth, kHeight};
  for (int i = 0; i < 3; ++i) {
    FrameSinkRGB24(&state, 0.04 * i, frame.data(), static_cast<int>(frame.size()), &frameSize, 25);
  }
  ASSERT_NE(state.m_pVirtualCamera.load(), nullptr) << "the feed did not find the device";

  const auto counts = RunVcamCli({"counts"});
  EXPECT_THAT(counts.output, HasSubstr("320x180 3\n"));
  EXPECT_THAT(counts.output, HasSubstr("640x480 3\n"));
  EXPECT_THAT(counts.output, HasSubstr("320x240 0\n"));

  // 640x480 into 320x180: the picture is 240 wide and full height, with 40 black columns either side.
  const cv::Mat small = SaveAndLoad("320x180");
  ASSERT_EQ(small.cols, 320);
  ASSERT_EQ(small.rows, 180);
  for (int y = 0; y < 180; ++y) {
    for (int x : {0, 20, 39, 280, 300, 319}) EXPECT_TRUE(IsBlack(small.at<cv::Vec3b>(y, x))) << x << "," << y;
    for (int x : {40, 160, 279}) EXPECT_FALSE(IsBlack(small.at<cv::Vec3b>(y, x))) << x << "," << y;
  }
  // Upright and not mirrored: the upper half on top, the stripe (source x 64-127) at 40 + 24..47.
  EXPECT_TRUE(Near(small.at<cv::Vec3b>(10, 200), kTop)) << small.at<cv::Vec3b>(10, 200);
  EXPECT_TRUE(Near(small.at<cv::Vec3b>(170, 200), kBottom)) << small.at<cv::Vec3b>(170, 200);
  EXPECT_TRUE(Near(small.at<cv::Vec3b>(90, 40 + 36), cv::Vec3b(255, 255, 255)));

  // The requested size equal to the frame's own: the frame itself, byte for byte.
  const cv::Mat full = SaveAndLoad("640x480");
  ASSERT_EQ(full.cols, kWidth);
  ASSERT_EQ(full.rows, kHeight);
  cv::Mat expected;
  cv::flip(cv::Mat(kHeight, kWidth, CV_8UC3, frame.data()), expected, 0);
  EXPECT_EQ(cv::norm(full, expected, cv::NORM_INF), 0.0);

  // The main window's part at close: the feed's reference is released once the graphs are gone.
  if (IVirtualCameraControl* camera = state.m_pVirtualCamera.exchange(nullptr)) camera->Release();
  DestroyVirtualCameraDevice();
}
