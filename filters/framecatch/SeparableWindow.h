#pragma once
// CSeparableWindow: the window of a frame enlarged onto a canvas with the bicubic interpolation (4x4
// neighbours) or the Lanczos one (8x8), made in two passes over the window alone: each source row the window
// reads is filtered along x into the window's columns, then each window row is filtered along y from the rows
// it reads. The arithmetic is that of cv::resize for 8-bit pictures (a canvas pixel's weights from its place
// on the whole canvas, rounded to 11 bits, integer sums, the frame's edge pixels repeated), so the window has
// the pixels of the whole canvas cut at the window: exactly for Lanczos; for bicubic within one, where
// cv::resize ends the second pass in single precision. On one core cv::resize took 10-20 ms a 1080p window
// with bicubic and 40-60 ms with Lanczos, for which it has no vector code; the passes here use AVX2 (3-9 ms).
//
// Not thread-safe: one per zoom, called under the zoom's owner's lock.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class CSeparableWindow {
 public:
  // Whether this enlarges frames of that OpenCV type with that interpolation code on this processor (AVX2);
  // otherwise the caller enlarges with cv::resize.
  static bool Serves(int interpolation, int type);

  // The window (canvas pixels, inside the canvas) of the frame enlarged onto a canvas of that size, into out
  // (the window's size and the frame's type). Only for what Serves.
  void Make(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, int interpolation, cv::Mat& out);

  // Gives back the working memory (it is kept between frames of one zoom).
  void Release();

  // One direction of the window: for each window pixel the first of the source pixels it reads (may lie
  // before the frame or run past its end: those read the edge pixel) and their weights, eight a pixel (the
  // last four zero for bicubic).
  struct Taps {
    std::vector<int> first;
    std::vector<int16_t> weights;
    int key[4] = {-1, -1, -1, -1};  // interpolation, frame length, canvas length, window begin
  };

 private:
  template <int kTaps>
  void MakeRows(const cv::Mat& frame, const cv::Rect& window, cv::Mat& out);
  template <int kTaps>
  void FilterRow(const uint8_t* source, int sourceWidth, int channels, int32_t* filtered) const;

  Taps m_columns, m_rows;
  std::vector<int32_t> m_filtered;  // source rows filtered along x, source row r in slot r % 8
  int m_slotRows[8] = {};
};
