#include "filters/framecatch/DigitalZoom.h"

#include <algorithm>

void CDigitalZoom::Reset(const ZoomFrameSource& filter) {
  m_nFrameWidth = filter.width;
  m_nFrameHeight = filter.height;
  m_nCanvasWidth = m_nFrameWidth;
  m_nCanvasHeight = m_nFrameHeight;
  m_bActive = false;
  m_nInterpolation = 0;
  m_bRGB32 = false;
  m_nPanStep = 2;
  m_zoomed.Release();
  m_output.release();
  m_window = Window{};
}

// A row lower or narrower than the frame would put the window off the canvas (16:10 screens and portrait
// frames meet such rows first), so steps skip to rows that hold the whole frame.
int CDigitalZoom::CoveringRowUp(const CanvasTable& table, int from) const {
  for (int row = from; row < table.count; ++row) {
    if (Covers(table.rows[row])) return row;
  }
  return -1;
}

int CDigitalZoom::CoveringRowDown(const CanvasTable& table, int from, int frameRow) const {
  for (int row = from; row > frameRow; --row) {
    if (Covers(table.rows[row])) return row;
  }
  return -1;
}

void CDigitalZoom::Zoom(const ZoomFrameSource& filter, int x, int y, int interpolation, bool zoomIn) {
  if (m_nFrameWidth == 0 || m_nFrameHeight == 0) Reset(filter);
  if (static_cast<long long>(m_nFrameWidth) * m_nFrameHeight == 0) return Reset();
  const CanvasTable& table = CanvasTableForFrame(m_nFrameWidth, m_nFrameHeight);
  const int frameRow = LookupCanvasRow(table, m_nFrameWidth * m_nFrameHeight);
  if (frameRow < 0) return Reset();

  int target = -1;
  if (zoomIn) {
    if (frameRow == table.count - 1) return;
    const int from = m_bActive ? LookupCanvasRow(table, m_nCanvasWidth * m_nCanvasHeight) : frameRow;
    if (from < 0 || from == table.count - 1) return;
    target = CoveringRowUp(table, from + 1);
    if (target < 0) return;
  } else {
    if (!m_bActive) return;
    target = CoveringRowDown(table, LookupCanvasRow(table, m_nCanvasWidth * m_nCanvasHeight) - 1, frameRow);
    if (target < 0) return Reset(filter);
  }
  Activate(filter, table.rows[target], x, y, interpolation);
}

void CDigitalZoom::Activate(const ZoomFrameSource& filter, const CanvasRow& row, int x, int y, int interpolation) {
  // The point moves to the middle of the window, as far as the canvas allows.
  const int frameWidth = m_nFrameWidth, frameHeight = m_nFrameHeight;
  int windowX = std::max(0, m_window.x + x - frameWidth / 2);
  int windowY = std::max(0, m_window.y + y - frameHeight / 2);
  windowX = std::min(windowX, row.width - frameWidth);
  windowY = std::min(windowY, row.height - frameHeight);

  Reset(filter);
  if (m_nFrameWidth != frameWidth || m_nFrameHeight != frameHeight) return;  // the frame size changed
  m_nPanStep = row.step;
  m_nInterpolation = interpolation;
  m_nCanvasWidth = row.width;
  m_nCanvasHeight = row.height;
  m_bRGB32 = filter.rgb32;
  m_output.create(m_nFrameHeight, m_nFrameWidth, CV_8UC(Channels()));
  m_window = Window{windowX, windowY, m_nFrameWidth, m_nFrameHeight};
  m_bActive = true;
}

void CDigitalZoom::Pan(int direction) {
  if (!m_bActive) return;
  static constexpr int kMoves[8][2] = {{0, -1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  if (direction < 0 || direction > 7) return;
  const int x = m_window.x + kMoves[direction][0] * m_nPanStep;
  const int y = m_window.y + kMoves[direction][1] * m_nPanStep;
  // A diagonal step that would leave the canvas on one side does not move along the other either.
  if (x < 0 || y < 0 || x + m_window.width > m_nCanvasWidth || y + m_window.height > m_nCanvasHeight) return;
  m_window.x = x;
  m_window.y = y;
}

BYTE* CDigitalZoom::Apply(BYTE* frame) {
  if (!m_bActive) return frame;
  try {
    const cv::Mat input(m_nFrameHeight, m_nFrameWidth, CV_8UC(Channels()), frame);
    m_zoomed.Make(input, cv::Size(m_nCanvasWidth, m_nCanvasHeight),
                  cv::Rect(m_window.x, m_window.y, m_window.width, m_window.height), m_nInterpolation, m_output);
    return m_output.data;
  } catch (const cv::Exception&) {
    // An interpolation OpenCV does not know, say: the frame goes on unzoomed rather than ending the stream.
    return frame;
  }
}
