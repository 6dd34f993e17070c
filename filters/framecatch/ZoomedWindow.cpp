#include "filters/framecatch/ZoomedWindow.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Source pixels beyond those under the window that an interpolation may read: Lanczos reaches four, and a
// canvas pixel's source position may round to the next one.
constexpr int kMargin = 6;

// One direction of the part to enlarge: source pixels [sourceBegin, sourceEnd) make canvas pixels
// [canvasBegin, canvasBegin + canvasLength).
struct PartSpan {
  int sourceBegin, sourceEnd;
  int canvasBegin, canvasLength;
};

PartSpan SpanOfWindow(int frameLength, int canvasLength, int windowBegin, int windowLength) {
  const int common = std::gcd(frameLength, canvasLength);
  const int q = frameLength / common;   // source pixels of one period
  const int p = canvasLength / common;  // canvas pixels of one period
  const double scale = static_cast<double>(frameLength) / canvasLength;
  const int first = static_cast<int>(std::floor(windowBegin * scale)) - kMargin;
  const int last = static_cast<int>(std::ceil((windowBegin + windowLength) * scale)) + kMargin;
  // Whole periods only: the part starts and ends where the whole frame's enlargement has a period boundary.
  // The frame's length is itself a whole number of periods.
  const int sourceBegin = std::max(0, first) / q * q;
  const int sourceEnd = std::min(frameLength, (last + q - 1) / q * q);
  return PartSpan{sourceBegin, sourceEnd, sourceBegin / q * p, (sourceEnd - sourceBegin) / q * p};
}

// The nearest source pixel of each of count canvas pixels from begin, as OpenCV's nearest-neighbour
// resize picks it for the whole canvas (the same double arithmetic on the whole canvas's positions, so
// no pixel on the edge between two source pixels takes the other one).
void NearestSources(int frameLength, int canvasLength, int begin, int count, int* sources) {
  const double step = 1.0 / (static_cast<double>(canvasLength) / frameLength);
  for (int i = 0; i < count; ++i) {
    sources[i] = std::min(static_cast<int>(std::floor((begin + i) * step)), frameLength - 1);
  }
}

template <int kChannels>
void CopyNearest(const cv::Mat& frame, const std::vector<int>& columns, const std::vector<int>& rows, cv::Mat& out) {
  using Pixel = cv::Vec<uchar, kChannels>;
  for (int y = 0; y < out.rows; ++y) {
    const Pixel* source = frame.ptr<Pixel>(rows[static_cast<size_t>(y)]);
    Pixel* target = out.ptr<Pixel>(y);
    for (int x = 0; x < out.cols; ++x) target[x] = source[columns[static_cast<size_t>(x)]];
  }
}

}  // namespace

void CZoomedWindow::MakeNearest(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, cv::Mat& out) {
  m_columns.resize(static_cast<size_t>(window.width));
  m_rows.resize(static_cast<size_t>(window.height));
  NearestSources(frame.cols, canvas.width, window.x, window.width, m_columns.data());
  NearestSources(frame.rows, canvas.height, window.y, window.height, m_rows.data());
  out.create(window.height, window.width, frame.type());
  if (frame.channels() == 4) {
    CopyNearest<4>(frame, m_columns, m_rows, out);
  } else {
    CopyNearest<3>(frame, m_columns, m_rows, out);
  }
}

void CZoomedWindow::Make(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, int interpolation,
                         cv::Mat& out) {
  // The nearest pixel is picked from the whole canvas's positions: a part's own positions can round the
  // other way on the edge between two source pixels.
  if (interpolation == cv::INTER_NEAREST && (frame.type() == CV_8UC3 || frame.type() == CV_8UC4)) {
    return MakeNearest(frame, canvas, window, out);
  }
  if (CSeparableWindow::Serves(interpolation, frame.type())) {
    return m_separable.Make(frame, canvas, window, interpolation, out);
  }
  const PartSpan x = SpanOfWindow(frame.cols, canvas.width, window.x, window.width);
  const PartSpan y = SpanOfWindow(frame.rows, canvas.height, window.y, window.height);
  const cv::Mat source = frame(cv::Range(y.sourceBegin, y.sourceEnd), cv::Range(x.sourceBegin, x.sourceEnd));
  if (m_part.type() != frame.type() || m_part.cols < x.canvasLength || m_part.rows < y.canvasLength) {
    m_part.create(std::max(m_part.rows, y.canvasLength), std::max(m_part.cols, x.canvasLength), frame.type());
  }
  // Written in place: the header has the part's exact size, so the resize does not allocate.
  cv::Mat part = m_part(cv::Rect(0, 0, x.canvasLength, y.canvasLength));
  cv::resize(source, part, part.size(), 0, 0, interpolation);
  part(cv::Rect(window.x - x.canvasBegin, window.y - y.canvasBegin, window.width, window.height)).copyTo(out);
}
