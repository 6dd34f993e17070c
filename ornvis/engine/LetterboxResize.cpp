#include "ornvis/engine/LetterboxResize.h"

#include <cstddef>
#include <cstring>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "include/ResizeMethodTable.h"

namespace {

void ClearRegion(BYTE* dst, int W, const LetterboxRegion& region) {
  const std::size_t stride = static_cast<std::size_t>(W) * 3;
  for (DWORD row = region.y; row < region.y + region.height; ++row) {
    std::memset(dst + row * stride + std::size_t{region.x} * 3, 0, std::size_t{region.width} * 3);
  }
}

}  // namespace

void LetterboxResize(const BYTE* src, BYTE* dst, int w, int h, int W, int H, int code) noexcept {
  if (src == nullptr || dst == nullptr || w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const LetterboxRegion region = ComputeLetterboxRegion(static_cast<DWORD>(w), static_cast<DWORD>(h),
                                                        static_cast<DWORD>(W), static_cast<DWORD>(H));
  // OpenCV refuses to resize into an empty rectangle; the zero-filled destination is the right
  // picture for a source too thin to show.
  if (region.width == 0 || region.height == 0) return;
  try {
    const cv::Mat source(h, w, CV_8UC3, const_cast<BYTE*>(src), static_cast<std::size_t>(w) * 3);
    cv::Mat target(H, W, CV_8UC3, dst, static_cast<std::size_t>(W) * 3);
    // A named header of exactly the region's size: resize then writes through it into the caller's
    // buffer instead of allocating a matrix of its own.
    cv::Mat picture = target(cv::Rect(static_cast<int>(region.x), static_cast<int>(region.y),
                                      static_cast<int>(region.width), static_cast<int>(region.height)));
    cv::resize(source, picture, picture.size(), 0, 0, ValidResizeMethod(code));
  } catch (const std::exception&) {
    // Out of memory inside OpenCV: the region may be half written; it shows black instead, and the next
    // frame tries again.
    ClearRegion(dst, W, region);
  }
}
