#pragma once
// CResizer: scales a source frame into an output buffer of another size with letterbox bars, for the
// camera source (24-bit B, G, R) and the desktop source (32-bit B, G, R, X). The picture keeps its aspect
// ratio and is centred (ComputeLetterboxRegion); everything outside it is black. Rows are width * channels
// bytes with no padding, bottom row first as the sources deliver them.
#include <cstddef>

#include <opencv2/core.hpp>

#include "platform/base/WinTypes.h"

class CResizer {
 public:
  // channels: bytes per pixel of both source and output, 3 or 4.
  explicit CResizer(int channels);

  // Writes the w x h frame (frameSize bytes) letterboxed into the W x H output buffer of bufferSize
  // bytes with the interpolation code (a code outside the resize-method table uses the default). Equal
  // sizes are a plain copy. A buffer shorter than the output picture gets the picture's first bufferSize
  // bytes. Never throws: it runs on streaming threads.
  // False when no picture could be drawn (a size that is not positive, a frame shorter than w*h pixels,
  // a region too thin to show, or a failing resize); the buffer is then black.
  bool ResizeFrame(const BYTE* frame, std::size_t frameSize, int w, int h, BYTE* buffer, std::size_t bufferSize,
                   int W, int H, int interpolation) noexcept;

  int Channels() const { return m_nChannels; }

 private:
  bool Letterbox(const BYTE* frame, int w, int h, BYTE* buffer, std::size_t bufferSize, int W, int H,
                 int interpolation);

  int m_nChannels;
  cv::Mat m_scratch;  // the whole output picture when the caller's buffer is too short for it
};
