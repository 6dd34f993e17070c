// Screen capture under Xvfb: a picture drawn on the screen comes back upright in bottom-up rows, areas
// reaching beyond the screen are black outside it, and a lost server never ends the process.
#include "platform/devices/ScreenCapture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_painter, nullptr);
    PaintKnownPicture(m_painter);
    ASSERT_TRUE(m_capture.Open(TestDisplay().c_str()));
  }
  void TearDown() override {
    if (m_painter != nullptr) XCloseDisplay(m_painter);
  }

  // The pixel at (x, y) from the top-left of a width x height bottom-up picture.
  static Bgr At(const std::vector<BYTE>& picture, int width, int height, int x, int y) {
    const BYTE* p = picture.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }

  Display* m_painter = nullptr;
  CScreenCapture m_capture;
};

TEST_F(ScreenCaptureTest, TheWholeScreenComesBackUprightWithTheTopRowLast) {
  const SIZE screen = m_capture.ScreenSize();
  ASSERT_EQ(screen.cx, 1280);
  ASSERT_EQ(screen.cy, 800);
  std::vector<BYTE> picture(static_cast<size_t>(screen.cx) * screen.cy * 4, 0x77);
  ASSERT_TRUE(m_capture.CaptureScreen(picture.data(), picture.size()));
  EXPECT_EQ(At(picture, 1280, 800, 0, 0), kGreen);
  EXPECT_EQ(At(picture, 1280, 800, 15, 7), kGreen);
  EXPECT_EQ(At(picture, 1280, 800, 16, 0), kRed);
  EXPECT_EQ(At(picture, 1280, 800, 1279, 399), kRed);
  EXPECT_EQ(At(picture, 1280, 800, 0, 400), kBlue);
  EXPECT_EQ(At(picture, 1280, 800, 1279, 799), kBlue);
  // Buffer row 0 is the screen's bottom row; the fourth byte of every pixel is 0.
  EXPECT_EQ(picture[0], 255);
  EXPECT_EQ(picture[3], 0);
  EXPECT_EQ(picture[picture.size() - 1], 0);
}

TEST_F(ScreenCaptureTest, AreasBeyondTheScreenAreBlackOutsideIt) {
  struct Case {
    RECT area;
    std::vector<std::pair<POINT, Bgr>> expected;  // points relative to the area's top-left
  };
  const Case cases[] = {
      // Above and left of the screen: the green corner lands at (8, 4) of the picture.
      {{-8, -4, 24, 12}, {{{0, 0}, kBlack}, {{7, 10}, kBlack}, {{20, 3}, kBlack}, {{8, 4}, kGreen}, {{23, 11}, kGreen},
                          {{24 + 7, 4}, kRed}}},
      // Across the bottom-right corner.
      {{1270, 790, 1290, 810}, {{{0, 0}, kBlue}, {{9, 9}, kBlue}, {{10, 0}, kBlack}, {{0, 10}, kBlack}, {{19, 19}, kBlack}}},
      // Entirely off the screen.
      {{5000, 5000, 5010, 5004}, {{{0, 0}, kBlack}, {{9, 3}, kBlack}}},
  };
  for (const Case& c : cases) {
    const int width = c.area.right - c.area.left;
    const int height = c.area.bottom - c.area.top;
    std::vector<BYTE> picture(static_cast<size_t>(width) * height * 4, 0x77);
    ASSERT_TRUE(m_capture.Capture(c.area, picture.data(), picture.size())) << c.area.left;
    for (const auto& [point, colour] : c.expected)
      EXPECT_EQ(At(picture, width, height, point.x, point.y), colour)
          << "area at " << c.area.left << "," << c.area.top << " point " << point.x << "," << point.y;
  }
}

TEST_F(ScreenCaptureTest, EmptyAreasAndShortBuffersAreRefused) {
  std::vector<BYTE> picture(64, 0x77);
  EXPECT_FALSE(m_capture.Capture(RECT{10, 10, 10, 20}, picture.data(), picture.size()));
  EXPECT_FALSE(m_capture.Capture(RECT{10, 10, 0, 0}, picture.data(), picture.size()));
  EXPECT_FALSE(m_capture.Capture(RECT{0, 0, 5, 4}, picture.data(), picture.size()));  // 80 bytes needed
  EXPECT_FALSE(m_capture.Capture(RECT{-2147483647, 0, 2147483647, 1}, picture.data(), picture.size()));
  EXPECT_EQ(picture, std::vector<BYTE>(64, 0x77));
}

TEST(ScreenCaptureLossTest, ALostServerMakesCaptureFailWithABlackPicture) {
  // A second server of the test's own, which the test can take away.
  std::string display;
  const pid_t server = StartXvfbServer("320x200x24", &display);
  ASSERT_NE(server, 0);
  CScreenCapture capture;
  ASSERT_TRUE(capture.Open(display.c_str()));
  std::vector<BYTE> picture(320 * 200 * 4);
  EXPECT_TRUE(capture.CaptureScreen(picture.data(), picture.size()));
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::fill(picture.begin(), picture.end(), 0x77);
  EXPECT_FALSE(capture.CaptureScreen(picture.data(), picture.size()));
  EXPECT_EQ(picture, std::vector<BYTE>(picture.size(), 0));
  EXPECT_FALSE(capture.CaptureScreen(picture.data(), picture.size()));  // and again, quietly
}

}  // namespace
