// The webcam graph previewing into a real window: a wx panel is the owner's preview window, the test
// webcam's picture shows in it upright, and the banner lies centred at the top while it is set. The
// screenshot is saved as a PNG beside the test program (or in ORNVIS_SCREENSHOT_DIR).
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/WebcamCapture.h"
#include "platform/ui/wx/WxVideoWindow.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

// The toolkit's GL set-up on this display keeps allocations to the end of the process, made through
// libraries without frame pointers: only full stacks show the toolkit frames its leak suppressions name.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {
using namespace std::chrono_literals;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kBannerWidth = 200, kBannerHeight = 40;

class WebcamWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_started = !TestDisplay().empty() && StartWxTestApp("ornvis_webcam_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  // Checked in every test: a failure in the suite's set-up would only mark the tests skipped, and a run
  // without a display or with a broken start would pass.
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
  }

  static inline bool s_started = false;
};

std::string ScreenshotFolder() {
  if (const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A screen pixel (R, G, B) near the picture's colour (B, G, R).
bool Near(const std::vector<std::uint8_t>& rgb, int x, int y, const cv::Vec3b& bgr) {
  const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 3;
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(rgb[i + c]) - int(bgr[2 - c])) > 8) return false;
  }
  return true;
}

struct Probe {
  int x, y;
  cv::Vec3b bgr;
};

// The bars, the marker, and the spot at the top middle, which the banner covers while it is set.
std::vector<Probe> Probes(bool banner) {
  std::vector<Probe> probes;
  for (int bar = 0; bar < 8; ++bar) {
    const int x = (2 * bar + 1) * kWidth / 16;
    probes.push_back({x, kHeight / 2, TestWebcamColourAt(kWidth, kHeight, x, kHeight / 2)});
  }
  probes.push_back({3 * kWidth / 16, 3 * kHeight / 16, TestWebcamColourAt(kWidth, kHeight, 120, 90)});
  const cv::Vec3b yellow{0, 255, 255};
  probes.push_back({kWidth / 2, kBannerHeight / 2, banner ? yellow : TestWebcamColourAt(kWidth, kHeight, 320, 20)});
  probes.push_back({kWidth / 2, kBannerHeight + 10, TestWebcamColourAt(kWidth, kHeight, 320, 50)});
  return probes;
}

bool Shows(const wxRect& area, const std::vector<Probe>& probes, std::vector<std::uint8_t>* rgb) {
  if (!CaptureScreenRect(area.x, area.y, kWidth, kHeight, *rgb)) return false;
  for (const Probe& p : probes) {
    if (!Near(*rgb, p.x, p.y, p.bgr)) return false;
  }
  return true;
}
}  // namespace

TEST_F(WebcamWindow, PreviewShowsTheWebcamsPictureWithTheBannerAtTheTop) {
  ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Webcam", wxPoint(0, 0));
  auto* panel = new wxPanel(frame);
  frame->SetClientSize(kWidth, kHeight);
  frame->Show();
  FeedState feed;
  CRecordingCamera camera;
  feed.m_fnFindCamera = [&camera] { return &camera; };
  CFakeCaptureOwner owner;
  owner.feed = &feed;
  owner.previewWindow = AttachVideoWindow(panel);
  owner.clientRect = RECT{0, 0, kWidth, kHeight};
  ASSERT_NE(owner.previewWindow, nullptr);

  std::vector<std::uint8_t> rgb;
  bool plain = false, withBanner = false, removed = false;
  {
    CWebcamCapture webcam(&owner, kWidth, kHeight, 30, owner.previewWindow, "Ornvis Test Webcam");
    ASSERT_TRUE(webcam.Ready()) << owner.LastBox();
    ASSERT_TRUE(webcam.PlayVideo()) << owner.LastBox();
    frame->Raise();
    const wxRect area = panel->GetScreenRect();
    plain = PumpWxUntil([&] { return Shows(area, Probes(false), &rgb); }, 30s);

    // The banner as the banner loader keeps it: top row first, packed; yellow.
    std::vector<BYTE> banner;
    for (int i = 0; i < kBannerWidth * kBannerHeight; ++i) banner.insert(banner.end(), {0, 255, 255});
    ASSERT_TRUE(webcam.AddAd(banner.data(), SIZE{kBannerWidth, kBannerHeight}, owner.clientRect)) << owner.LastLog();
    withBanner = PumpWxUntil([&] { return Shows(area, Probes(true), &rgb); }, 30s);
    wxImage shot(kWidth, kHeight);
    if (rgb.size() == std::size_t(kWidth) * kHeight * 3) std::copy(rgb.begin(), rgb.end(), shot.GetData());
    const std::string path = ScreenshotFolder() + "/WebcamCapture_window.png";
    EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
    std::printf("screenshot: %s\n", path.c_str());

    ASSERT_TRUE(webcam.RemoveAD()) << owner.LastLog();
    removed = PumpWxUntil([&] { return Shows(area, Probes(false), &rgb); }, 30s);
  }
  feed.m_pVirtualCamera.exchange(nullptr);
  EXPECT_TRUE(plain) << "the window does not show the webcam's picture";
  EXPECT_TRUE(withBanner) << "the banner is not at the top; see the screenshot";
  EXPECT_TRUE(removed) << "the banner stays after RemoveAD";
  EXPECT_TRUE(owner.boxes.empty()) << owner.LastBox();
  frame->Destroy();
  PumpWx(200ms);
}
