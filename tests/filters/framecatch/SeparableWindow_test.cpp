// The bicubic and Lanczos windows made in two passes over the window alone, against cv::resize of the whole
// frame onto the whole canvas, cut: the same pixels (exactly for Lanczos, within one for bicubic, whose
// second pass cv::resize ends in single precision), over noise (neighbouring pixels differ, so a weight, a
// tap or a window one pixel off shows at once). Windows lie everywhere on the canvas, at every edge and corner (where
// the taps run off the frame and read its edge pixels), and narrow windows whose taps all run off it.
#include "filters/framecatch/SeparableWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

struct SeparableCase {
  int frameWidth, frameHeight, channels;
  int canvasWidth, canvasHeight;
  int windowWidth, windowHeight;
};

std::string Name(const SeparableCase& c) {
  return std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + "x" + std::to_string(c.channels) +
         " on " + std::to_string(c.canvasWidth) + "x" + std::to_string(c.canvasHeight) + ", window " +
         std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight);
}

// Every position up to `count` from each end of the canvas, and the middle.
std::vector<int> Positions(int canvasLength, int windowLength, int count) {
  const int last = canvasLength - windowLength;
  std::vector<int> positions;
  for (int p = 0; p <= last; ++p) {
    if (p < count || p > last - count || p == last / 2) positions.push_back(p);
  }
  return positions;
}

}  // namespace

TEST(SeparableWindow, EveryWindowIsTheWholeCanvasCut) {
  if (!CSeparableWindow::Serves(cv::INTER_LANCZOS4, CV_8UC3)) GTEST_SKIP() << "no AVX2: the zoom uses cv::resize";
  const SeparableCase cases[] = {
      {37, 23, 3, 50, 31, 37, 23},      // odd sizes, the scale differs along x and y
      {37, 23, 4, 111, 70, 37, 23},     // 32-bit pixels, three times and a bit
      {64, 36, 3, 64, 36, 64, 36},      // no enlargement: every weight on one pixel
      {64, 36, 4, 256, 144, 64, 36},    // four times: the deepest step's scale
      {40, 30, 3, 200, 150, 3, 2},      // a window of a few pixels, whose taps all reach past an edge near one
      {5, 4, 3, 16, 13, 9, 7},          // a frame narrower than the eight taps: every pixel reads its edges
      {320, 180, 3, 2048, 1152, 320, 180},  // a step of the 16:9 ladder, phases of 15 to 16
  };
  cv::RNG random(41);
  for (const int interpolation : {cv::INTER_CUBIC, cv::INTER_LANCZOS4}) {
    const double allowed = interpolation == cv::INTER_LANCZOS4 ? 0 : 1;
    for (const SeparableCase& c : cases) {
      cv::Mat frame(c.frameHeight, c.frameWidth, CV_8UC(c.channels)), canvas, got;
      random.fill(frame, cv::RNG::UNIFORM, 0, 256);
      cv::resize(frame, canvas, cv::Size(c.canvasWidth, c.canvasHeight), 0, 0, interpolation);
      CSeparableWindow separable;
      for (int y : Positions(c.canvasHeight, c.windowHeight, 6)) {
        for (int x : Positions(c.canvasWidth, c.windowWidth, 6)) {
          const cv::Rect window(x, y, c.windowWidth, c.windowHeight);
          separable.Make(frame, canvas.size(), window, interpolation, got);
          ASSERT_EQ(got.size(), window.size()) << Name(c);
          ASSERT_EQ(got.type(), frame.type()) << Name(c);
          ASSERT_LE(cv::norm(got, canvas(window), cv::NORM_INF), allowed)
              << Name(c) << ", interpolation " << interpolation << ", at " << x << "," << y;
        }
      }
    }
  }
}

TEST(SeparableWindow, AFrameOfOtherPixelsAfterwardsIsEnlargedAfresh) {
  // The filtered rows are kept between frames of one window: none may come from the frame before. A window of
  // one row reads eight source rows, all of which would still be there from the frame before.
  if (!CSeparableWindow::Serves(cv::INTER_LANCZOS4, CV_8UC3)) GTEST_SKIP() << "no AVX2: the zoom uses cv::resize";
  cv::RNG random(7);
  cv::Mat first(36, 64, CV_8UC3), second(36, 64, CV_8UC3), canvas, got;
  random.fill(first, cv::RNG::UNIFORM, 0, 256);
  random.fill(second, cv::RNG::UNIFORM, 0, 256);
  CSeparableWindow separable;
  const cv::Rect window(10, 5, 64, 1);
  separable.Make(first, cv::Size(128, 72), window, cv::INTER_LANCZOS4, got);
  separable.Make(second, cv::Size(128, 72), window, cv::INTER_LANCZOS4, got);
  cv::resize(second, canvas, cv::Size(128, 72), 0, 0, cv::INTER_LANCZOS4);
  EXPECT_EQ(cv::norm(got, canvas(window), cv::NORM_INF), 0);
}
