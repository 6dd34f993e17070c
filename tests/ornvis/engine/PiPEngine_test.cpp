// Picture in picture on the test webcams: the main graph (webcam or image) built with an engine shows the
// second webcam's picture at the inset rectangle in the frames the virtual camera gets, upright, and the
// plain picture elsewhere, also when the main webcam needs the decoder (the mixer is then created without
// pins and connected by the webcam graph) and when the second webcam is reached only through the decoder
// and the 32-bit sample grabber; a second source that fails leaves the main picture running without the
// inset and says why; rectangles that do not fit the frame are cut to it or refused before the mixer sees
// them.
#include "ornvis/engine/PiPEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/PiPEngineVideoClip.h"
#include "ornvis/engine/PiPEngineWebcam.h"
#include "ornvis/engine/WebcamCapture.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/TestWebcam.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"

namespace {
constexpr int kW = 640, kH = 480;
constexpr char kMainWebcam[] = "Ornvis Test Webcam";
constexpr char kSecondWebcam[] = "Studio Test Webcam";

bool Near(const BYTE* p, const cv::Vec3b& want, int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(p[c]) - int(want[c])) > tolerance) return false;
  }
  return true;
}

// The colour a bottom-up 24-bit 640x480 frame has at (x, y), y from the top.
const BYTE* At(const std::vector<BYTE>& frame, int x, int y) {
  return frame.data() + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
}

class PiPEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    // libavformat and libavcodec go with the splitter when the last graph frees it and leave their one-time
    // tables behind; the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
    m_feed.m_fnFindCamera = [this] { return &m_camera; };
    m_owner.feed = &m_feed;
  }
  void TearDown() override {
    m_feed.m_pVirtualCamera.exchange(nullptr);
    CPiPEngine::ReleasePiPInstance();
  }

  std::vector<BYTE> NextFrame() {
    const int before = m_camera.Count();
    EXPECT_TRUE(WaitUntil([&] { return m_camera.Count() > before + 2; })) << "no frames";
    return m_camera.Last();
  }

  // The inset shows the whole test picture scaled into rect: probes near each of its corners and at the
  // middle of its bars, and the marker where an upright picture has it.
  static void ExpectInset(const std::vector<BYTE>& frame, const RECT& rect, const std::string& label) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    std::vector<std::pair<int, int>> points;  // inside the inset, in inset pixels
    for (int bar = 0; bar < 8; ++bar) points.push_back({(2 * bar + 1) * w / 16, h / 2});
    points.push_back({w / 32, h / 16});                  // top-left corner
    points.push_back({w - 1 - w / 32, h / 16});          // top-right corner
    points.push_back({w / 32, h - 1 - h / 16});          // bottom-left corner
    points.push_back({w - 1 - w / 32, h - 1 - h / 16});  // bottom-right corner
    points.push_back({3 * w / 16, 3 * h / 16});          // the marker
    for (auto [x, y] : points) {
      const cv::Vec3b want = TestWebcamColourAt(w, h, x, y);
      EXPECT_TRUE(Near(At(frame, rect.left + x, rect.top + y), want, 40))
          << label << ": inset pixel " << x << "," << y;
    }
  }

  CFakeCaptureOwner m_owner;
  FeedState m_feed;
  CRecordingCamera m_camera;
};

TEST_F(PiPEngineTest, WebcamMainShowsTheSecondWebcamAtTheRectangleAndThePlainPictureOutside) {
  struct Case {
    const char* main;
    const char* second;
    int mainCodec;    // the main webcam's compressed format, -1 when the grabber takes it as it is
    int secondYuv;    // the YUV layout the second webcam is taken in at 32 bits, -1 for the 24-bit road
    const char* label;
  } cases[] = {
      {kMainWebcam, kSecondWebcam, -1, -1, "RGB main, RGB second"},
      // The main webcam's decoder renders into the mixer, which the engine built without pins.
      {"Ornvis MJPG Webcam", kSecondWebcam, static_cast<int>(kFourccMjpg), -1, "MJPEG main"},
      // No converter reaches the frame-tap filter: the decoder and the sample grabber take the second webcam.
      {kMainWebcam, "Ornvis YVYU Only Webcam", -1, static_cast<int>(kFourccYvyu), "YUV-only second"},
  };
  const RECT rect{320, 240, 640, 480};
  for (const Case& c : cases) {
    m_owner.boxes.clear();
    CPiPEngine engine(&m_owner, rect, rect, CPiPEngine::kWebcam, c.second, 0, nullptr);
    {
      CWebcamCapture webcam(&m_owner, kW, kH, 25, nullptr, c.main, &engine);
      ASSERT_TRUE(webcam.Ready()) << c.label << ": " << m_owner.LastBox();
      EXPECT_EQ(webcam.ChosenCodec(), c.mainCodec) << c.label;
      ASSERT_TRUE(webcam.PlayVideo()) << c.label << ": " << m_owner.LastBox();
      ASSERT_NE(g_pPiPEngineWebcam, nullptr) << c.label << ": " << m_owner.LastBox();
      EXPECT_EQ(g_pPiPEngineWebcam->ChosenYUV(), c.secondYuv) << c.label;
      ASSERT_TRUE(WaitUntil([&] {
        const std::vector<BYTE> f = NextFrame();
        return f.size() == size_t(kW) * kH * 3 && Near(At(f, 330, 250), TestWebcamColourAt(320, 240, 10, 10), 40);
      })) << c.label << ": the inset never shows";
      const std::vector<BYTE> frame = NextFrame();
      ExpectInset(frame, rect, c.label);
      // Outside the inset: the main picture, untouched.
      for (auto [x, y] : std::vector<std::pair<int, int>>{{20, 240}, {300, 100}, {620, 100}, {100, 460}}) {
        EXPECT_TRUE(Near(At(frame, x, y), TestWebcamColourAt(kW, kH, x, y), 32))
            << c.label << ": outside at " << x << "," << y;
      }
      // Pause and play follow the main source.
      EXPECT_TRUE(webcam.Pause());
      EXPECT_EQ(g_pPiPEngineWebcam->State(), CCaptureGraph::kPaused) << c.label;
      EXPECT_TRUE(webcam.Play());
      EXPECT_EQ(g_pPiPEngineWebcam->State(), CCaptureGraph::kRunning) << c.label;
    }
    // The main graph took the mixer and the second source with it.
    EXPECT_EQ(g_pInsetmix, nullptr) << c.label;
    EXPECT_EQ(g_pPiPEngineWebcam, nullptr) << c.label;
    EXPECT_TRUE(m_owner.boxes.empty()) << c.label << ": " << m_owner.LastBox();
  }
}

TEST_F(PiPEngineTest, AResizeChangeReachesTheRunningInsetAtOnce) {
  // An inset of no whole ratio to the second webcam's 640 x 480: the nearest pixel keeps the bars' own
  // colours, bilinear resizing blends two bars where they meet.
  constexpr int kNearest = 0, kBilinear = 1;
  const RECT rect{40, 40, 340, 260};
  CPiPEngine engine(&m_owner, rect, rect, CPiPEngine::kWebcam, kSecondWebcam, kNearest, nullptr);
  CWebcamCapture webcam(&m_owner, kW, kH, 25, nullptr, kMainWebcam, &engine);
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(webcam.PlayVideo()) << m_owner.LastBox();
  // The colours along the inset's middle row.
  auto rowColours = [&] {
    const std::vector<BYTE> frame = NextFrame();
    std::set<std::uint32_t> colours;
    if (frame.size() != size_t(kW) * kH * 3) return colours.size();
    for (int x = rect.left; x < rect.right; ++x) {
      const BYTE* p = At(frame, x, (rect.top + rect.bottom) / 2);
      colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
    return colours.size();
  };
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<BYTE> f = NextFrame();
    return f.size() == size_t(kW) * kH * 3 && Near(At(f, 45, 45), TestWebcamColourAt(300, 220, 5, 5), 40);
  })) << "the inset never shows";
  const size_t sharp = rowColours();
  EXPECT_LE(sharp, 10u) << "nearest-pixel resizing blended the bars";

  engine.SetInterpolation(kBilinear);
  size_t blended = 0;
  EXPECT_TRUE(WaitUntil([&] { return (blended = rowColours()) > sharp + 3; }))
      << "the inset kept its resize: " << sharp << " colours before, " << blended << " after";
}

TEST_F(PiPEngineTest, ImageMainShowsTheInsetOverItsPicture) {
  char folder[] = "/tmp/ornvis-pip-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/grey.png";
  ASSERT_TRUE(cv::imwrite(path, cv::Mat(kH, kW, CV_8UC3, cv::Scalar(128, 128, 128))));
  const RECT rect{40, 40, 200, 160};
  CPiPEngine engine(&m_owner, rect, rect, CPiPEngine::kWebcam, kSecondWebcam, 0, nullptr);
  {
    CImageCapture image(&m_owner, path, nullptr, 25, &engine, 0);
    ASSERT_TRUE(image.Ready()) << m_owner.LastBox();
    ASSERT_TRUE(image.PlayVideo()) << m_owner.LastBox();
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<BYTE> f = NextFrame();
      return f.size() == size_t(kW) * kH * 3 && Near(At(f, 45, 45), TestWebcamColourAt(160, 120, 5, 5), 40);
    })) << "the inset never shows";
    const std::vector<BYTE> frame = NextFrame();
    ExpectInset(frame, rect, "image main");
    EXPECT_TRUE(Near(At(frame, 400, 300), cv::Vec3b(128, 128, 128), 8)) << "outside the inset";
  }
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(PiPEngineTest, FailingSecondSourceLeavesThePlainMainPictureAndSaysWhy) {
  // A clip with sound and no picture.
  char folder[] = "/tmp/ornvis-pip-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string soundOnly = std::string(folder) + "/sound.m4a";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + soundOnly + "' </dev/null").c_str()),
            0);
  struct Case {
    int type;
    const char* source;
    RECT rect;
    const char* said;  // part of the box
    const char* main = kMainWebcam;
  } cases[] = {
      {CPiPEngine::kWebcam, "Ornvis Busy Webcam", {0, 0, 320, 240}, "captured by other app"},
      {CPiPEngine::kWebcam, "No Such Webcam", {0, 0, 320, 240}, "No Such Webcam is not found"},
      {CPiPEngine::kVideoClip, "/nonexistent/clip.mp4", {0, 0, 320, 240}, ""},
      {CPiPEngine::kVideoClip, "", {0, 0, 320, 240}, "No video file"},
      {CPiPEngine::kVideoClip, soundOnly.c_str(), {0, 0, 320, 240}, "No  output video pin for splitter"},
      // Neither the frame-tap filter nor the 32-bit road reaches these second webcams.
      {CPiPEngine::kWebcam, "Ornvis H264 Webcam", {0, 0, 320, 240}, "GetTypeYUV()- No suitable YUV format for that camera."},
      {CPiPEngine::kWebcam, "Ornvis H264 YUY2 Webcam", {0, 0, 320, 240}, "Cannot set the reolution: 480p"},
      // The main webcam's decoder then feeds its grabber straight.
      {CPiPEngine::kWebcam, "Ornvis Busy Webcam", {0, 0, 320, 240}, "captured by other app", "Ornvis MJPG Webcam"},
      {CPiPEngine::kWebcam, kSecondWebcam, {700, 500, 900, 700}, "lies outside the 640x480 frame", "Ornvis MJPG Webcam"},
      // A rectangle from another frame size with nothing inside this one, and an inverted one.
      {CPiPEngine::kWebcam, kSecondWebcam, {700, 500, 900, 700}, "lies outside the 640x480 frame"},
      {CPiPEngine::kWebcam, kSecondWebcam, {300, 300, 100, 100}, "lies outside the 640x480 frame"},
  };
  for (const Case& c : cases) {
    m_owner.boxes.clear();
    CPiPEngine engine(&m_owner, c.rect, c.rect, c.type, c.source, 0, nullptr);
    CWebcamCapture webcam(&m_owner, kW, kH, 25, nullptr, c.main, &engine);
    ASSERT_TRUE(webcam.Ready()) << c.source << ": " << m_owner.LastBox();
    ASSERT_TRUE(webcam.PlayVideo()) << c.source << ": " << m_owner.LastBox();
    EXPECT_EQ(g_pInsetmix, nullptr) << c.source;
    EXPECT_EQ(g_pPiPEngineWebcam, nullptr) << c.source;
    EXPECT_EQ(g_pPiPEngineVideoClip, nullptr) << c.source;
    ASSERT_FALSE(m_owner.boxes.empty()) << c.source << ": nothing said";
    EXPECT_NE(m_owner.LastBox().find(c.said), std::string::npos) << c.source << ": " << m_owner.LastBox();
    const std::vector<BYTE> frame = NextFrame();
    ASSERT_EQ(frame.size(), size_t(kW) * kH * 3);
    ExpectTestPicture(frame.data(), kW, kH, 3, kW * 3, 24, std::string(c.main) + " with " + c.source);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(PiPEngineTest, RectangleForAnotherFrameIsCutToThisOne) {
  // Made for 1280x720: the part inside 640x480 is what the mixer gets.
  const RECT rect{480, 360, 1280, 720};
  CPiPEngine engine(&m_owner, rect, rect, CPiPEngine::kWebcam, kSecondWebcam, 0, nullptr);
  CWebcamCapture webcam(&m_owner, kW, kH, 25, nullptr, kMainWebcam, &engine);
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(webcam.PlayVideo()) << m_owner.LastBox();
  EXPECT_NE(g_pInsetmix, nullptr) << m_owner.LastBox();
  // The cut inset is 160x120 at (480, 360): its scaled picture fills it.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<BYTE> f = NextFrame();
    return f.size() == size_t(kW) * kH * 3 && Near(At(f, 485, 365), TestWebcamColourAt(160, 120, 5, 5), 40);
  })) << "the inset never shows";
  ExpectInset(NextFrame(), RECT{480, 360, 640, 480}, "cut rectangle");
}

TEST(PiPEngineRules, InsetIsCutToTheFrameAndEmptyWhenNothingIsLeft) {
  struct Case {
    RECT in;
    RECT want;
  } cases[] = {
      {{10, 20, 110, 220}, {10, 20, 110, 220}},
      {{-50, -10, 100, 100}, {0, 0, 100, 100}},
      {{600, 400, 2000, 2000}, {600, 400, 640, 480}},
      {{700, 10, 900, 100}, {0, 0, 0, 0}},  // right of the frame
      {{300, 300, 100, 100}, {0, 0, 0, 0}},  // inverted
      {{100, 100, 100, 200}, {0, 0, 0, 0}},  // no width
  };
  for (const Case& c : cases) {
    const RECT r = ClampInsetToFrame(c.in, 640, 480);
    EXPECT_TRUE(r.left == c.want.left && r.top == c.want.top && r.right == c.want.right && r.bottom == c.want.bottom)
        << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
  }
  EXPECT_TRUE(IsEmptyInset(ClampInsetToFrame(RECT{0, 0, 10, 10}, 0, 480)));
}

TEST(PiPEngineRules, MixerAlwaysKeepsAtLeastOneSecondFrame) {
  // The mixer keeps rate / 5 frames: a clip of unknown rate (0) or a slow source must still give one.
  EXPECT_EQ(MixerFrameRate(0), 25);
  EXPECT_EQ(MixerFrameRate(-3), 25);
  EXPECT_EQ(MixerFrameRate(1), 5);
  EXPECT_EQ(MixerFrameRate(30), 30);
}

TEST(PiPEngineRules, ClipSizeIsReadOnlyFromWholeFormatBlocks) {
  auto block = [](size_t bytes, size_t widthAt, LONG w, LONG h) {
    std::vector<BYTE> b(bytes, 0);
    if (widthAt + 8 <= bytes) {
      std::memcpy(b.data() + widthAt, &w, 4);
      std::memcpy(b.data() + widthAt + 4, &h, 4);
    }
    return b;
  };
  struct Case {
    std::vector<BYTE> format;
    bool ok;
    int w, h;
    const char* label;
  } cases[] = {
      {block(88, 52, 320, 240), true, 320, 240, "video-info header"},
      {block(112, 76, 640, 360), true, 640, 360, "second-version header"},
      {block(88, 52, 320, -240), true, 320, 240, "top-down picture"},
      {block(60, 52, 320, 240), true, 320, 240, "just long enough"},
      {block(59, 52, 320, 240), false, 0, 0, "one byte short"},
      {block(83, 76, 640, 360), false, 0, 0, "second header cut short"},
      {block(112, 76, -640, 360), false, 0, 0, "negative width"},
      {{}, false, 0, 0, "no block"},
  };
  for (Case& c : cases) {
    AM_MEDIA_TYPE mt{};
    mt.cbFormat = static_cast<ULONG>(c.format.size());
    mt.pbFormat = c.format.empty() ? nullptr : c.format.data();
    int w = 0, h = 0;
    EXPECT_EQ(ClipFrameSize(mt, &w, &h), c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(w, c.w) << c.label;
      EXPECT_EQ(h, c.h) << c.label;
    }
  }
}
}  // namespace
