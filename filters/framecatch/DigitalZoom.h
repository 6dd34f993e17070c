#pragma once
// CDigitalZoom: the frame tap's digital zoom. While active, every frame is replaced by a window of the
// frame's own size cut out of the frame enlarged onto a canvas of the ladder in CanvasTables.h; a pan moves
// that window. Only the window's part of the frame is enlarged (ZoomedWindow.h): the canvas is never made
// whole. Rows are counted in buffer order (bottom row first), for the window and for zoom points.
//
// Not thread-safe: the filter calls everything under its own lock.
#include <opencv2/core.hpp>

#include "filters/framecatch/CanvasTables.h"
#include "filters/framecatch/ZoomedWindow.h"
#include "platform/base/WinTypes.h"

// What a zoom step needs to know of its filter: the frame size set on it and its 32-bit switch.
struct ZoomFrameSource {
  int width = 0;
  int height = 0;
  bool rgb32 = false;
};

class CDigitalZoom {
 public:
  struct Window {
    int x = 0, y = 0, width = 0, height = 0;
  };

  // Back to no zoom, taking the frame size of the filter (0 x 0 without one).
  void Reset(const ZoomFrameSource& filter);
  void Reset() { Reset(ZoomFrameSource{}); }

  // One step in or out around the frame point (x, y). A step in goes to the next canvas that covers the
  // frame in both width and height (none: nothing happens); a step out goes to the next covering canvas
  // below, or ends the zoom when none is left above the frame's own row.
  void Zoom(const ZoomFrameSource& filter, int x, int y, int interpolation, bool zoomIn);

  // Moves the window one pan step in direction 0-7; only when the whole window stays on the canvas.
  void Pan(int direction);

  // The frame to use in place of this one: the frame itself while no zoom is active (or when the zoomed
  // picture cannot be made), else the zoom window's pixels, valid until the next call.
  BYTE* Apply(BYTE* frame);

  // True when the zoom was set up for frames of this size and pixel format: a zoom made for other frames
  // would read and write past the buffers of these ones.
  bool MadeFor(const ZoomFrameSource& frame) const {
    return frame.width == m_nFrameWidth && frame.height == m_nFrameHeight && frame.rgb32 == m_bRGB32;
  }

  bool Active() const { return m_bActive; }
  int CanvasWidth() const { return m_nCanvasWidth; }
  int CanvasHeight() const { return m_nCanvasHeight; }
  const Window& CurrentWindow() const { return m_window; }
  int PanStep() const { return m_nPanStep; }

 private:
  int Channels() const { return m_bRGB32 ? 4 : 3; }
  bool Covers(const CanvasRow& row) const { return row.width >= m_nFrameWidth && row.height >= m_nFrameHeight; }
  // The covering row at or above from (in), or at or below from but above the frame's own row (out); -1.
  int CoveringRowUp(const CanvasTable& table, int from) const;
  int CoveringRowDown(const CanvasTable& table, int from, int frameRow) const;
  void Activate(const ZoomFrameSource& filter, const CanvasRow& row, int x, int y, int interpolation);

  bool m_bActive = false;
  int m_nCanvasWidth = 0;
  int m_nCanvasHeight = 0;
  int m_nInterpolation = 0;
  int m_nFrameWidth = 0;
  int m_nFrameHeight = 0;
  bool m_bRGB32 = false;
  CZoomedWindow m_zoomed;
  Window m_window;
  cv::Mat m_output;
  int m_nPanStep = 2;
};
