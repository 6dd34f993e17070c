#pragma once
// CZoomedWindow: the window of a frame enlarged onto a zoom canvas, made without enlarging the rest of the
// frame. Only the source pixels the window reads (with room for the widest interpolation) are enlarged, cut
// at whole periods of the scale (q source pixels make p canvas pixels), so they are enlarged with the same
// scale and phase as the whole frame would be: the pixels are those of the whole canvas cut at the window,
// within the interpolation's own rounding. The cost follows the window's size, not the canvas's. The bicubic
// and Lanczos interpolations, for which cv::resize lacks vector code, are made in two vector passes over the
// window alone (SeparableWindow.h) where the processor allows.
//
// Not thread-safe: one per zoom, called under the zoom's owner's lock.
#include <opencv2/core.hpp>

#include <vector>

#include "filters/framecatch/SeparableWindow.h"

class CZoomedWindow {
 public:
  // The window (canvas pixels, inside the canvas) of the frame enlarged onto a canvas of that size (at
  // least the frame's in both directions), with an OpenCV interpolation code, into out (the window's size
  // and the frame's type). Throws cv::Exception for an interpolation OpenCV does not know.
  void Make(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, int interpolation, cv::Mat& out);

  // Gives back the working memory (it is kept between frames of one zoom).
  void Release() {
    m_part.release();
    m_columns = {};
    m_rows = {};
    m_separable.Release();
  }

 private:
  void MakeNearest(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, cv::Mat& out);

  CSeparableWindow m_separable;
  cv::Mat m_part;  // the enlarged part; grows to the largest part asked for
  std::vector<int> m_columns, m_rows;  // nearest neighbour: the source column and row of each window pixel
};
