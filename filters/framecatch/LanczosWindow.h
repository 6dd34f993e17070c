#pragma once
// CLanczosWindow: the window of a frame enlarged onto a canvas with the Lanczos interpolation over 8x8
// neighbours, made in two passes over the window alone: each source row the window reads is filtered along
// x into the window's columns, then each window row is filtered along y from the eight rows it reads. The
// arithmetic is that of cv::resize for 8-bit pictures (a canvas pixel's weights from its place on the whole
// canvas, rounded to 11 bits, integer sums, the frame's edge pixels repeated), so the window has the pixels
// of the whole canvas cut at the window. cv::resize has no vector code for this interpolation and cost 40-60
// ms a 1080p frame on one core; the passes here use AVX2.
//
// Not thread-safe: one per zoom, called under the zoom's owner's lock.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class CLanczosWindow {
 public:
  // Whether the processor has AVX2; without it the caller enlarges with cv::resize.
  static bool Available();

  // The window (canvas pixels, inside the canvas) of the frame (8 bits, 3 or 4 channels) enlarged onto a
  // canvas of that size, into out (the window's size and the frame's type).
  void Make(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, cv::Mat& out);

  // Gives back the working memory (it is kept between frames of one zoom).
  void Release();

  // One direction of the window: for each window pixel the first of the eight source pixels it reads (may
  // lie before the frame or run past its end: those read the edge pixel) and their eight weights.
  struct Taps {
    std::vector<int> first;
    std::vector<int16_t> weights;  // eight a pixel
    int key[3] = {-1, -1, -1};     // frame length, canvas length, window begin the taps were made for
  };

 private:
  void FilterRow(const uint8_t* source, int sourceWidth, int channels, int32_t* filtered) const;

  Taps m_columns, m_rows;
  std::vector<int32_t> m_filtered;  // eight source rows filtered along x, source row r in slot r % 8
  int m_slotRows[8] = {};
};
