// The preview of the running program under a user's pointer: the wheel zooms and a drag pans what the
// virtual camera sends (read back by ornvis-vcam, as another program sees it); the banners come from the
// maker's site (a loopback server here), show over the preview and go with a click on it.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;
using namespace probes;

constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 300;
constexpr int kBorder = 8;

// Where a camera pixel came from in the picture: blue grows with x, green with y (rows top down).
struct SourcePoint {
  double x, y;
};
SourcePoint SourceOf(const cv::Mat& client, int x, int y) {
  const cv::Vec3b bgr = client.at<cv::Vec3b>(y, x);
  return SourcePoint{bgr[0] * (kPictureWidth - 1) / 255.0, bgr[1] * (kPictureHeight - 1) / 255.0};
}

bool IsMagenta(const cv::Vec3b& p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }
bool IsBannerRed(const cv::Vec3b& p) { return p[0] < 50 && p[1] < 50 && p[2] > 200; }

// The bounding box of the pixels that pass, or an empty one.
template <typename Pass>
cv::Rect BoundingBox(const cv::Mat& screen, Pass pass) {
  int left = screen.cols, top = screen.rows, right = -1, bottom = -1;
  for (int y = 0; y < screen.rows; ++y) {
    for (int x = 0; x < screen.cols; ++x) {
      if (!pass(screen.at<cv::Vec3b>(y, x))) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

int CountPixels(const cv::Mat& screen, bool (*pass)(const cv::Vec3b&)) {
  int count = 0;
  for (int y = 0; y < screen.rows; ++y) {
    for (int x = 0; x < screen.cols; ++x) count += pass(screen.at<cv::Vec3b>(y, x));
  }
  return count;
}

std::string PngOf(int width, int height, cv::Scalar bgr) {
  std::vector<uchar> bytes;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, bgr), bytes);
  return std::string(bytes.begin(), bytes.end());
}

class OrnvisPreviewMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_display = OpenProbeDisplay();
    ASSERT_NE(m_display, nullptr);
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(RunVcamCli({"mask", "320x240"}).exitCode, kVcamExitOk);
    // The user's image: blue grows to the right, green downward, in a magenta frame that shows where the
    // picture lies on the screen.
    m_picture = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-gradient.png")).string();
    cv::Mat picture(kPictureHeight, kPictureWidth, CV_8UC3);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / (kPictureWidth - 1)),
                                                static_cast<uchar>(y * 255 / (kPictureHeight - 1)), 128);
      }
    }
    cv::rectangle(picture, cv::Rect(0, 0, kPictureWidth, kPictureHeight), cv::Scalar(255, 0, 255), 2 * kBorder);
    ASSERT_TRUE(cv::imwrite(m_picture, picture));
    SaveSettings(0);
    std::filesystem::remove(DefaultLogPath());
  }
  void TearDown() override {
    std::filesystem::remove(m_picture);
    CloseProbeDisplay(m_display);
  }

  void SaveSettings(int adIndex) {
    CArch arch;
    arch.m_Settings.m_nSourceMode = 3;
    arch.m_Settings.m_strImage = m_picture;
    arch.m_Settings.m_nAdIndex = adIndex;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  std::map<std::string, std::string> SiteEnv() {
    std::string site = m_site.Url("");
    // Mesa's EGL, which the banner's web view loads for its DMA-BUF renderer and unloads again, leaves an
    // allocation behind that the leak checker cannot name once the library is gone; without a GPU that
    // renderer brings nothing.
    return {{"ORNVIS_MAKER_SITE", site}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  }
  // The picture in the preview on the screen, found by its magenta frame; empty when it is not shown.
  cv::Rect PreviewPicture() {
    cv::Rect found;
    for (int attempt = 0; attempt < 100 && found.width < 600; ++attempt) {
      std::this_thread::sleep_for(200ms);
      found = BoundingBox(ScreenPicture(m_display), IsMagenta);
    }
    return found;
  }

  Display* m_display = nullptr;
  std::string m_picture;
  CLoopbackHttpServer m_site;  // no banner list and no version file unless a test puts them
};

// The drag's effect on the camera's picture: how far the point shown in the middle moved in the picture.
struct Shift {
  double dx, dy;
};
Shift ShiftAtCentre(const cv::Mat& before, const cv::Mat& after) {
  const SourcePoint a = SourceOf(before, 160, 120);
  const SourcePoint b = SourceOf(after, 160, 120);
  return Shift{b.x - a.x, b.y - a.y};
}

}  // namespace

// One convention for every drag: the part of the zoomed picture the camera shows follows the pointer, the
// vertical sense the same for a straight and a slanted drag.
TEST_F(OrnvisPreviewMouse, TheWheelZoomsAndEveryDragMovesTheShownPartThePointersWay) {
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  COrnvisProcess ornvis(SiteEnv());
  ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
  const cv::Rect preview = PreviewPicture();
  ASSERT_GE(preview.width, 600) << "the picture is not in the preview";
  cv::Mat plain = ClientPicture("plain");
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(IsMagenta(plain.at<cv::Vec3b>(2, 2))) << "unzoomed, the frame's corner is the picture's frame";

  // Two notches away from the user (every second notch acts) over the upper left of the picture: the
  // camera shows the upper left part enlarged; two toward the user take the zoom back.
  pointer.MoveTo(preview.x + preview.width * 3 / 10, preview.y + preview.height * 3 / 10);
  pointer.Wheel(2);
  std::this_thread::sleep_for(500ms);
  cv::Mat upperLeft = ClientPicture("zoomed-upper-left");
  ASSERT_FALSE(upperLeft.empty());
  const SourcePoint shown = SourceOf(upperLeft, 160, 120);
  EXPECT_LT(shown.x, kPictureWidth / 2 - 20) << "the zoom did not go to the pointer's side";
  EXPECT_LT(shown.y, kPictureHeight / 2) << "the zoom did not go to the pointer's side";
  const SourcePoint left = SourceOf(upperLeft, 20, 120), right = SourceOf(upperLeft, 300, 120);
  // 280 camera pixels span 350 picture pixels unzoomed; one step (to 512 x 384) makes that about 273.
  EXPECT_LT(right.x - left.x, 300.0) << "the camera's picture is not enlarged";
  pointer.Wheel(-2);
  std::this_thread::sleep_for(500ms);
  cv::Mat unzoomed = ClientPicture("unzoomed");
  ASSERT_FALSE(unzoomed.empty());
  EXPECT_TRUE(IsMagenta(unzoomed.at<cv::Vec3b>(2, 2))) << "zooming out did not give the whole picture back";

  // Four notches right of and above the middle: two zoom steps, which leave room to pan every way.
  pointer.MoveTo(preview.x + preview.width * 64 / 100, preview.y + preview.height * 36 / 100);
  pointer.Wheel(4);
  std::this_thread::sleep_for(500ms);
  cv::Mat zoomed = ClientPicture("zoomed");
  ASSERT_FALSE(zoomed.empty());
  EXPECT_FALSE(IsMagenta(zoomed.at<cv::Vec3b>(2, 2))) << "zoomed, the picture's frame is cut away";

  struct Row {
    const char* label;
    int dx, dy;
    int signX, signY;  // the way the shown part must move: -1, 0 or 1
  };
  const Row rows[] = {
      {"right", 3, 0, 1, 0},   {"down", 0, 3, 0, 1},   {"up-left", -3, -3, -1, -1},
      {"up", 0, -3, 0, -1},    {"down-right", 3, 3, 1, 1},
  };
  cv::Mat before = zoomed;
  for (const Row& r : rows) {
    pointer.Drag(preview.x + preview.width / 2, preview.y + preview.height / 2, r.dx, r.dy, 16);
    std::this_thread::sleep_for(500ms);
    cv::Mat after = ClientPicture(std::string("pan-") + r.label);
    ASSERT_FALSE(after.empty()) << r.label;
    const Shift shift = ShiftAtCentre(before, after);
    std::printf("%s: moved %.1f, %.1f\n", r.label, shift.dx, shift.dy);
    // Up to sixteen pan steps of 2 canvas pixels (the toolkit may merge motions): up to 20 picture pixels;
    // a level way moves by no more than noise.
    auto expectSense = [&](double moved, int sign, const char* axis) {
      if (sign == 0) {
        EXPECT_LT(std::abs(moved), 2.5) << r.label << " " << axis;
      } else {
        EXPECT_GT(moved * sign, 5.0) << r.label << " " << axis << " moved " << moved;
      }
    };
    expectSense(shift.dx, r.signX, "x");
    expectSense(shift.dy, r.signY, "y");
    before = after;
  }
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kProgramStart), 0);
}

// The rotation index comes from the settings file; a damaged (negative) one starts again at the first
// banner, and the next start goes on from where this one ended.
TEST_F(OrnvisPreviewMouse, BannersFromTheSiteShowOverThePreviewAndAClickOnThePreviewTakesThemAway) {
  m_site.Put("/ads/list.txt", m_site.Url("/ads/red.html") + "\r\n" + m_site.Url("/ads/green.html") + "\r\n");
  // Pages made for the banner's place: the picture from the top-left corner, no margin around it.
  m_site.Put("/ads/red.html", "<html><body style=\"margin:0\"><a href=\"/x\"><img src=\"red.png\"></a></body></html>");
  m_site.Put("/ads/green.html", "<html><body style=\"margin:0\"><img src=\"pics/green.png\"></body></html>");
  m_site.Put("/ads/red.png", PngOf(120, 40, cv::Scalar(0, 0, 255)));
  m_site.Put("/ads/pics/green.png", PngOf(120, 40, cv::Scalar(0, 255, 0)));
  SaveSettings(-3);
  CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  {
    COrnvisProcess ornvis(SiteEnv());
    ASSERT_TRUE(WaitForLog("Image source\nResolutions: 400x300\n", kProgramStart)) << ReadOrnvisLog();
    int red = 0;
    for (int attempt = 0; attempt < 100 && red < 120 * 40 * 8 / 10; ++attempt) {
      std::this_thread::sleep_for(200ms);
      red = CountPixels(ScreenPicture(m_display), IsBannerRed);
    }
    cv::imwrite(std::string(ORN_BIN_DIR) + "/../screen-banner.png", ScreenPicture(m_display));
    ASSERT_GE(red, 120 * 40 * 8 / 10) << "the first banner (red) is not over the preview";
    const cv::Rect banner = BoundingBox(ScreenPicture(m_display), IsBannerRed);
    // A click on the preview below the banner takes it away; the next one comes two minutes later.
    pointer.MoveTo(banner.x + banner.width / 2, banner.y + 200);
    pointer.Click(1);
    for (int attempt = 0; attempt < 50 && red > 0; ++attempt) {
      std::this_thread::sleep_for(200ms);
      red = CountPixels(ScreenPicture(m_display), IsBannerRed);
    }
    EXPECT_EQ(red, 0) << "the banner stayed after the click";
    ASSERT_TRUE(CloseOrnvisWindow());
    ASSERT_EQ(ornvis.WaitForExit(kProgramStart), 0);
  }
  CArch saved;
  ASSERT_TRUE(saved.Load("Ornvis.arc"));
  EXPECT_EQ(saved.m_Settings.m_nAdIndex, 1) << "the next start shows the second banner";
  EXPECT_EQ(ReadOrnvisLog().find("Cannot get"), std::string::npos) << ReadOrnvisLog();
}
