#include "filters/common/Resizer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "include/LetterboxRegion.h"
#include "include/ResizeMethodTable.h"

namespace {

std::size_t PictureBytes(int width, int height, int channels) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
}

}  // namespace

CResizer::CResizer(int channels) : m_nChannels(channels == 4 ? 4 : 3) {}

bool CResizer::ResizeFrame(const BYTE* frame, std::size_t frameSize, int w, int h, BYTE* buffer,
                           std::size_t bufferSize, int W, int H, int interpolation) noexcept {
  if (buffer == nullptr || bufferSize == 0) return false;
  // Sizes come from another process's header: a frame shorter than it claims is never read.
  if (frame == nullptr || w <= 0 || h <= 0 || W <= 0 || H <= 0 || frameSize < PictureBytes(w, h, m_nChannels)) {
    std::memset(buffer, 0, bufferSize);
    return false;
  }
  if (w == W && h == H) {
    // The usual case (the camera at the program's size): one copy, and black only past the picture.
    const std::size_t copied = std::min(bufferSize, PictureBytes(W, H, m_nChannels));
    std::memcpy(buffer, frame, copied);
    std::memset(buffer + copied, 0, bufferSize - copied);
    return true;
  }
  std::memset(buffer, 0, bufferSize);
  try {
    return Letterbox(frame, w, h, buffer, bufferSize, W, H, interpolation);
  } catch (const std::exception&) {
    // Out of memory inside OpenCV or the allocator: black now, the next frame tries again.
    std::memset(buffer, 0, bufferSize);
    return false;
  }
}

bool CResizer::Letterbox(const BYTE* frame, int w, int h, BYTE* buffer, std::size_t bufferSize, int W, int H,
                         int interpolation) {
  const LetterboxRegion region = ComputeLetterboxRegion(DWORD(w), DWORD(h), DWORD(W), DWORD(H));
  // OpenCV refuses an empty target rectangle; a source too thin to show leaves the frame black.
  if (region.width == 0 || region.height == 0) return false;
  const int type = CV_8UC(m_nChannels);
  const cv::Mat source(h, w, type, const_cast<BYTE*>(frame), PictureBytes(w, 1, m_nChannels));
  const std::size_t pictureBytes = PictureBytes(W, H, m_nChannels);
  // Straight into the caller's buffer when the whole picture fits; else into a black picture of our own,
  // of which the buffer gets the first bytes.
  const bool direct = bufferSize >= pictureBytes;
  cv::Mat target;
  if (direct) {
    target = cv::Mat(H, W, type, buffer, PictureBytes(W, 1, m_nChannels));
  } else {
    m_scratch.create(H, W, type);
    m_scratch.setTo(cv::Scalar::all(0));
    target = m_scratch;
  }
  // A header of exactly the region's size: resize writes through it instead of allocating its own.
  cv::Mat picture = target(cv::Rect(int(region.x), int(region.y), int(region.width), int(region.height)));
  cv::resize(source, picture, picture.size(), 0, 0, ValidResizeMethod(interpolation));
  if (!direct) std::memcpy(buffer, m_scratch.data, bufferSize);
  return true;
}
