// The digital zoom: which canvas each step goes to, where the window lands, how a pan moves it, and that
// the zoomed frame is the window of the enlarged picture.
#include "filters/framecatch/DigitalZoom.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

namespace {
ZoomFrameSource Frame(int width, int height, bool rgb32 = false) { return {width, height, rgb32}; }

struct StepCase {
  int width, height;
  std::vector<bool> steps;  // true: zoom in
  bool active;
  int canvasWidth, canvasHeight, panStep;
};

class ZoomSteps : public ::testing::TestWithParam<StepCase> {};
}  // namespace

TEST_P(ZoomSteps, EndOnTheExpectedCanvas) {
  const StepCase& c = GetParam();
  CDigitalZoom zoom;
  zoom.Reset(Frame(c.width, c.height));
  for (bool in : c.steps) zoom.Zoom(Frame(c.width, c.height), c.width / 2, c.height / 2, 1, in);
  EXPECT_EQ(zoom.Active(), c.active);
  EXPECT_EQ(zoom.CanvasWidth(), c.canvasWidth);
  EXPECT_EQ(zoom.CanvasHeight(), c.canvasHeight);
  EXPECT_EQ(zoom.PanStep(), c.panStep);
}

INSTANTIATE_TEST_SUITE_P(
    Ladder, ZoomSteps,
    ::testing::Values(StepCase{640, 480, {true}, true, 800, 600, 2},                     // 4:3, row 4 -> 5
                      StepCase{640, 480, {true, true, true}, true, 1024, 768, 2},        // on up the ladder
                      StepCase{640, 480, {true, false}, false, 640, 480, 2},             // out ends the zoom
                      StepCase{640, 480, {true, true, false}, true, 800, 600, 2},        // one step back
                      StepCase{640, 480, {false}, false, 640, 480, 2},                   // out with no zoom
                      StepCase{6400, 4800, {true}, false, 6400, 4800, 2},                // top of the ladder
                      StepCase{1920, 1080, {true}, true, 2048, 1152, 10},                // 16:9, row 21 -> 22
                      StepCase{720, 480, {true}, true, 800, 600, 2},                     // no exact row
                      StepCase{8000, 4500, {true}, false, 0, 0, 2},                      // above every row
                      StepCase{1280, 800, {true}, true, 1504, 832, 5},                   // 16:10: skips 1366x768
                      StepCase{1440, 900, {true}, true, 1600, 900, 6},                   // skips 1600x896
                      StepCase{1680, 1050, {true}, true, 1920, 1080, 9},                 // skips 1792x1008
                      StepCase{1920, 1200, {true}, true, 2560, 1440, 16},                // skips 2048x1152
                      StepCase{1920, 1200, {true, false}, false, 1920, 1200, 2},         // nothing covers below
                      StepCase{480, 640, {true}, true, 960, 720, 2},                     // portrait: skips 800x600
                      StepCase{1080, 1920, {true}, true, 2592, 1944, 16}));              // portrait: skips 1920x1440

namespace {
struct WindowCase {
  int x, y;
  int windowX, windowY;
};
class ZoomWindow : public ::testing::TestWithParam<WindowCase> {};
}  // namespace

TEST_P(ZoomWindow, CentresOnThePointWithinTheCanvas) {
  CDigitalZoom zoom;
  zoom.Zoom(Frame(1920, 1080), GetParam().x, GetParam().y, 1, TRUE);
  EXPECT_EQ(zoom.CurrentWindow().x, GetParam().windowX);
  EXPECT_EQ(zoom.CurrentWindow().y, GetParam().windowY);
  EXPECT_EQ(zoom.CurrentWindow().width, 1920);
  EXPECT_EQ(zoom.CurrentWindow().height, 1080);
}

INSTANTIATE_TEST_SUITE_P(Points, ZoomWindow,
                         ::testing::Values(WindowCase{960, 540, 0, 0}, WindowCase{1900, 1000, 128, 72},
                                           WindowCase{0, 0, 0, 0}, WindowCase{1000, 560, 40, 20}));

TEST(DigitalZoom, PanMovesOneStepOnlyWhileTheWholeWindowStaysOnTheCanvas) {
  // 640x480 on 800x600 (step 2): the window can move 160 across and 120 up and down.
  struct Case {
    int startX, startY, direction, x, y;
  };
  const Case cases[] = {
      {80, 60, 0, 80, 58},  {80, 60, 1, 78, 62},  {80, 60, 2, 78, 60},  {80, 60, 3, 78, 58},
      {80, 60, 4, 80, 62},  {80, 60, 5, 82, 58},  {80, 60, 6, 82, 60},  {80, 60, 7, 82, 62},
      {80, 60, 8, 80, 60},  {80, 60, -1, 80, 60},                       // no such direction
      {1, 60, 1, 1, 60},    {1, 60, 2, 1, 60},                          // left edge: x < step stays
      {80, 119, 1, 80, 119}, {160, 60, 6, 160, 60}, {160, 120, 7, 160, 120}, {0, 0, 3, 0, 0},
      {0, 0, 7, 2, 2},
  };
  for (const Case& c : cases) {
    CDigitalZoom zoom;
    // A zoom step around a point puts the window at point - half the frame.
    zoom.Zoom(Frame(640, 480), c.startX + 320, c.startY + 240, 1, TRUE);
    ASSERT_EQ(zoom.CurrentWindow().x, c.startX);
    ASSERT_EQ(zoom.CurrentWindow().y, c.startY);
    zoom.Pan(c.direction);
    EXPECT_EQ(zoom.CurrentWindow().x, c.x) << c.startX << "," << c.startY << " dir " << c.direction;
    EXPECT_EQ(zoom.CurrentWindow().y, c.y) << c.startX << "," << c.startY << " dir " << c.direction;
  }
}

TEST(DigitalZoom, PanWithoutZoomDoesNothing) {
  CDigitalZoom zoom;
  zoom.Reset(Frame(640, 480));
  zoom.Pan(6);
  EXPECT_FALSE(zoom.Active());
  EXPECT_EQ(zoom.CurrentWindow().x, 0);
}

TEST(DigitalZoom, WindowNeverLeavesTheCanvasWhateverTheFrameShape) {
  const ZoomFrameSource shapes[] = {Frame(1280, 800),  Frame(1440, 900), Frame(1680, 1050), Frame(1920, 1200),
                                    Frame(480, 640),   Frame(1080, 1920), Frame(640, 480),  Frame(1920, 1080),
                                    Frame(720, 480),   Frame(1366, 768),  Frame(352, 288),  Frame(100, 1000)};
  for (const ZoomFrameSource& shape : shapes) {
    CDigitalZoom zoom;
    for (int step = 0; step < 40; ++step) {
      // In, in, out, pans towards every corner: every window the state reaches must fit.
      const bool in = step % 3 != 2;
      zoom.Zoom(shape, (step * 97) % shape.width, (step * 53) % shape.height, 1, in);
      for (int d = 0; d < 8; ++d) zoom.Pan((d + step) % 8);
      if (!zoom.Active()) continue;
      const auto& w = zoom.CurrentWindow();
      EXPECT_GE(w.x, 0);
      EXPECT_GE(w.y, 0);
      EXPECT_LE(w.x + w.width, zoom.CanvasWidth()) << shape.width << "x" << shape.height;
      EXPECT_LE(w.y + w.height, zoom.CanvasHeight()) << shape.width << "x" << shape.height;
      EXPECT_EQ(w.width, shape.width);
      EXPECT_EQ(w.height, shape.height);
    }
  }
}

namespace {
// A picture whose every pixel tells where it is: channel 0 the column times 37, channel 1 the row times 53
// (both mod 256, steep enough that a window one pixel off differs by far more than the interpolation's
// rounding), the others a fixed value, so a window shows its own position.
std::vector<BYTE> Gradient(int width, int height, int channels) {
  std::vector<BYTE> frame(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* p = &frame[(static_cast<size_t>(y) * width + x) * channels];
      p[0] = static_cast<BYTE>(x * 37);
      p[1] = static_cast<BYTE>(y * 53);
      for (int c = 2; c < channels; ++c) p[c] = 77;
    }
  }
  return frame;
}
}  // namespace

TEST(DigitalZoom, AppliedFrameIsTheWindowOfTheEnlargedPicture) {
  for (bool rgb32 : {false, true}) {
    const int channels = rgb32 ? 4 : 3;
    std::vector<BYTE> frame = Gradient(640, 480, channels);
    CDigitalZoom zoom;
    EXPECT_EQ(zoom.Apply(frame.data()), frame.data()) << "no zoom: the frame itself";

    zoom.Zoom(Frame(640, 480, rgb32), 500, 400, cv::INTER_LINEAR, TRUE);
    zoom.Pan(0);
    const auto& w = zoom.CurrentWindow();
    ASSERT_EQ(w.x, 160);  // 500 - 320 = 180, pulled back to 800 - 640
    ASSERT_EQ(w.y, 118);  // 400 - 240 = 160 -> 600 - 480, then direction 0 takes one step off y

    const BYTE* zoomed = zoom.Apply(frame.data());
    ASSERT_NE(zoomed, frame.data());
    cv::Mat canvas;
    cv::resize(cv::Mat(480, 640, CV_8UC(channels), frame.data()), canvas, cv::Size(800, 600), 0, 0, cv::INTER_LINEAR);
    const cv::Mat expected = canvas(cv::Rect(w.x, w.y, 640, 480));
    const cv::Mat got(480, 640, CV_8UC(channels), const_cast<BYTE*>(zoomed));
    // Only the window's part is enlarged: the same pixels within the interpolation's own rounding.
    EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1.0) << channels << " channels";
    EXPECT_EQ(frame, Gradient(640, 480, channels)) << "the input frame is left alone";
  }
}

TEST(DigitalZoom, PannedWindowsOfWideScreensShowTheirPartOfTheEnlargedPicture) {
  // 16:10 screens zoom onto the first canvas that holds them whole; every pan shows the window it reports.
  struct Case {
    int width, height;
    bool rgb32;
    int canvasWidth, canvasHeight;
  };
  const Case cases[] = {{1280, 800, false, 1504, 832}, {1920, 1200, true, 2560, 1440}};
  for (const Case& c : cases) {
    const int channels = c.rgb32 ? 4 : 3;
    std::vector<BYTE> frame = Gradient(c.width, c.height, channels);
    CDigitalZoom zoom;
    zoom.Zoom(Frame(c.width, c.height, c.rgb32), c.width, c.height, cv::INTER_LINEAR, TRUE);  // far corner
    ASSERT_EQ(zoom.CanvasWidth(), c.canvasWidth);
    ASSERT_EQ(zoom.CanvasHeight(), c.canvasHeight);
    cv::Mat canvas;
    cv::resize(cv::Mat(c.height, c.width, CV_8UC(channels), frame.data()), canvas,
               cv::Size(c.canvasWidth, c.canvasHeight), 0, 0, cv::INTER_LINEAR);
    for (int direction : {3, 3, 2, 0, 7, 6}) {
      zoom.Pan(direction);
      const auto& w = zoom.CurrentWindow();
      ASSERT_LE(w.x + w.width, c.canvasWidth);
      ASSERT_LE(w.y + w.height, c.canvasHeight);
      const cv::Mat got(c.height, c.width, CV_8UC(channels), zoom.Apply(frame.data()));
      EXPECT_LE(cv::norm(got, canvas(cv::Rect(w.x, w.y, w.width, w.height)), cv::NORM_INF), 1.0)
          << c.width << "x" << c.height << " after direction " << direction;
    }
    // From the far corner: three steps left and two right, three up and one down.
    EXPECT_EQ(zoom.CurrentWindow().x, c.canvasWidth - c.width - zoom.PanStep());
    EXPECT_EQ(zoom.CurrentWindow().y, c.canvasHeight - c.height - 2 * zoom.PanStep());
  }
}

TEST(DigitalZoom, ZoomBeforeTheFrameSizeIsKnownDoesNothing) {
  CDigitalZoom zoom;
  zoom.Zoom(Frame(0, 0), 10, 10, 1, TRUE);
  EXPECT_FALSE(zoom.Active());
  // The size is taken at the next step once the filter has one.
  zoom.Zoom(Frame(640, 480), 320, 240, 1, TRUE);
  EXPECT_TRUE(zoom.Active());
  EXPECT_EQ(zoom.CanvasWidth(), 800);
}
