// The zoom's window made from the window's part of the frame alone, against the whole frame enlarged onto
// the canvas and cut (how the zoom made it before): for every canvas of the ladder above the frame, every
// interpolation the settings offer, and windows all over the canvas, at its edges and at every phase of the
// scale, over noise (neighbouring pixels differ, so a window one pixel off shows at once).
#include "filters/framecatch/ZoomedWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filters/framecatch/CanvasTables.h"

namespace {

// Positions of a window of `length` on a canvas of `canvasLength`: both ends, their neighbours, the
// middle, and the first positions of every phase of the scale (up to twelve).
std::vector<int> WindowPositions(int frameLength, int canvasLength, int length) {
  const int last = canvasLength - length;
  const int period = canvasLength / std::gcd(frameLength, canvasLength);
  std::set<int> positions{0, last, std::max(0, last - 1), last / 2, last / 2 + 1};
  for (int i = 1; i <= std::min(period, 12); ++i) positions.insert(std::min(i, last));
  return std::vector<int>(positions.begin(), positions.end());
}

// Whether a canvas column (or row) lies on the edge between two source pixels.
bool OnSourceEdge(int canvasIndex, int frameLength, int canvasLength) {
  return canvasIndex % (canvasLength / std::gcd(frameLength, canvasLength)) == 0;
}

// The largest difference of any channel between the window made from the part and the whole canvas's
// window. For the area interpolation a canvas pixel on the edge between two source pixels shows the one
// that floating-point rounding gives it: the whole canvas's rounding may give the other, which it shows
// one pixel before; either is taken there.
int LargestDifference(const cv::Mat& got, const cv::Mat& canvas, const cv::Rect& window, const cv::Size& frame,
                      int interpolation) {
  const int plain = static_cast<int>(cv::norm(got, canvas(window), cv::NORM_INF));
  if (plain <= 1 || interpolation != cv::INTER_AREA) return plain;
  int largest = 0;
  const int channels = got.channels();
  for (int y = 0; y < got.rows; ++y) {
    for (int x = 0; x < got.cols; ++x) {
      const int cx = window.x + x, cy = window.y + y;
      const bool edgeX = cx > 0 && OnSourceEdge(cx, frame.width, canvas.cols);
      const bool edgeY = cy > 0 && OnSourceEdge(cy, frame.height, canvas.rows);
      int best = 256;
      for (int dy = 0; dy <= (edgeY ? 1 : 0); ++dy) {
        for (int dx = 0; dx <= (edgeX ? 1 : 0); ++dx) {
          int worst = 0;
          for (int c = 0; c < channels; ++c) {
            worst = std::max(worst, std::abs(int{got.ptr<uchar>(y)[x * channels + c]} -
                                             int{canvas.ptr<uchar>(cy - dy)[(cx - dx) * channels + c]}));
          }
          best = std::min(best, worst);
        }
      }
      largest = std::max(largest, best);
    }
  }
  return largest;
}

}  // namespace

// A 16:9 and a 4:3 frame, 32 and 24 bits, small enough that even the last canvases are quick to make whole.
struct ZoomFrame {
  int width, height, channels;
};

class ZoomedWindowOfFrame : public ::testing::TestWithParam<ZoomFrame> {};

TEST_P(ZoomedWindowOfFrame, EveryWindowOfEveryCanvasIsTheWholeCanvasCutWithinTheInterpolationsRounding) {
  const ZoomFrame f = GetParam();
  const int interpolations[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA,
                                cv::INTER_LANCZOS4};
  cv::RNG random(41);
  cv::Mat frame(f.height, f.width, CV_8UC(f.channels));
  random.fill(frame, cv::RNG::UNIFORM, 0, 256);
  const CanvasTable& table = CanvasTableForFrame(f.width, f.height);
  const int frameRow = LookupCanvasRow(table, f.width * f.height);
  ASSERT_GE(frameRow, 0);
  for (int row = frameRow + 1; row < table.count; ++row) {
    const cv::Size canvasSize(table.rows[row].width, table.rows[row].height);
    if (canvasSize.width < f.width || canvasSize.height < f.height) continue;  // no zoom step goes there
    cv::Mat canvas;  // one for every interpolation: the largest are some hundred megabytes
    for (int interpolation : interpolations) {
      cv::resize(frame, canvas, canvasSize, 0, 0, interpolation);
      CZoomedWindow zoomed;
      cv::Mat got;
      // Every column position with a row position beside it (the two directions are enlarged apart).
      const std::vector<int> xs = WindowPositions(f.width, canvasSize.width, f.width);
      const std::vector<int> ys = WindowPositions(f.height, canvasSize.height, f.height);
      for (size_t i = 0; i < std::max(xs.size(), ys.size()); ++i) {
        const int x = xs[i % xs.size()], y = ys[i % ys.size()];
        const cv::Rect window(x, y, f.width, f.height);
        zoomed.Make(frame, canvasSize, window, interpolation, got);
        ASSERT_EQ(got.size(), window.size());
        ASSERT_EQ(got.type(), frame.type());
        const int allowed = interpolation == cv::INTER_NEAREST ? 0 : 1;
        ASSERT_LE(LargestDifference(got, canvas, window, frame.size(), interpolation), allowed)
            << f.width << "x" << f.height << "x" << f.channels << " on " << canvasSize.width << "x"
            << canvasSize.height << ", interpolation " << interpolation << ", window at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, ZoomedWindowOfFrame,
                         ::testing::Values(ZoomFrame{320, 180, 4}, ZoomFrame{320, 240, 3}),
                         [](const ::testing::TestParamInfo<ZoomFrame>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "x" +
                                  std::to_string(info.param.channels);
                         });

// The comparison above tells a window that is not the whole canvas's from one that is: another interpolation
// passed off as Lanczos, the window a pixel off, and the shown part alone enlarged onto the window (same
// scale and phase, so only its edges differ: there the whole canvas reads the pixels beyond the part).
TEST(ZoomedWindow, TheComparisonRejectsAWindowOfAnotherFilterPlaceOrPart) {
  cv::RNG random(41);
  cv::Mat frame(180, 320, CV_8UC3), canvas, other;
  random.fill(frame, cv::RNG::UNIFORM, 0, 256);
  const cv::Size canvasSize(640, 360);
  const cv::Rect window(160, 90, 320, 180);
  cv::resize(frame, canvas, canvasSize, 0, 0, cv::INTER_LANCZOS4);
  ASSERT_EQ(LargestDifference(canvas(window).clone(), canvas, window, frame.size(), cv::INTER_LANCZOS4), 0);

  std::vector<std::pair<std::string, cv::Mat>> wrong;
  for (int interpolation : {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA}) {
    cv::resize(frame, other, canvasSize, 0, 0, interpolation);
    wrong.emplace_back("interpolation " + std::to_string(interpolation), other(window).clone());
  }
  wrong.emplace_back("one pixel right", canvas(window + cv::Point(1, 0)).clone());
  wrong.emplace_back("one pixel down", canvas(window + cv::Point(0, 1)).clone());
  cv::resize(frame(cv::Rect(80, 45, 160, 90)), other, window.size(), 0, 0, cv::INTER_LANCZOS4);
  wrong.emplace_back("the part alone", other.clone());
  // The part alone with its inside replaced by the right pixels: its edges alone must be enough.
  const cv::Rect inside(8, 8, window.width - 16, window.height - 16);
  canvas(window)(inside).copyTo(other(inside));
  wrong.emplace_back("the part alone's edges", other);
  for (const auto& [fault, picture] : wrong) {
    EXPECT_GT(LargestDifference(picture, canvas, window, frame.size(), cv::INTER_LANCZOS4), 1) << fault;
  }
}

TEST(ZoomedWindow, AnInterpolationOpenCvDoesNotKnowIsRefused) {
  cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(1, 2, 3)), got;
  CZoomedWindow zoomed;
  EXPECT_THROW(zoomed.Make(frame, cv::Size(400, 300), cv::Rect(0, 0, 320, 240), 99, got), cv::Exception);
}
