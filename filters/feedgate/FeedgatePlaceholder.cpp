/*
 * Supplies the picture for samples that have no published frame. Prepare does the work for both
 * entry points: it loads the file on first use and keeps a copy at the last size asked for, which
 * Render then copies into the sample. PrepareAhead fills that cache early. Nothing here takes a
 * lock, so calls on one object must not overlap.
 */
#include "filters/feedgate/FeedgatePlaceholder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "include/ResizeMethodTable.h"

namespace {
constexpr char kPictureName[] = "Filter.png";
constexpr char kLibraryName[] = "Feedgate.so";
// Shorter paths cannot hold a directory and the library's name.
constexpr std::size_t kShortestPath = 14;
}  // namespace

CFeedgatePlaceholder::CFeedgatePlaceholder(std::string directory) : m_path(std::move(directory) + kPictureName) {}

bool CFeedgatePlaceholder::Prepare(int W, int H, int interpolation) {
  if (!m_bLoadTried) {
    // Set before the attempt, so a missing or unreadable file costs one try and not one per frame.
    m_bLoadTried = true;
    cv::Mat decoded = cv::imread(m_path, cv::IMREAD_COLOR);
    if (!decoded.empty()) cv::flip(decoded, m_original, 0);
  }
  if (m_original.empty()) return false;
  if (m_sized.cols != W || m_sized.rows != H || m_nSizedInterpolation != interpolation) {
    if (m_original.cols == W && m_original.rows == H) {
      // Shares the pixels of m_original instead of copying them. A later resize to another size
      // gives m_sized new memory, so the original stays intact.
      m_sized = m_original;
    } else {
      cv::resize(m_original, m_sized, cv::Size(W, H), 0, 0, ValidResizeMethod(interpolation));
    }
    // Recorded only after the resize has succeeded. If it throws, the caller releases m_sized,
    // whose size of 0 x 0 then forces a new attempt.
    m_nSizedInterpolation = interpolation;
  }
  return true;
}

void CFeedgatePlaceholder::Render(BYTE* buffer, std::size_t size, int W, int H, int interpolation) noexcept {
  if (buffer == nullptr || size == 0) return;
  // Blackened first, so that each early return below leaves a valid black frame.
  std::memset(buffer, 0, size);
  if (W <= 0 || H <= 0) return;
  try {
    if (!Prepare(W, H, interpolation)) return;
    // cv::resize and flip give continuous matrices of W*3-byte rows.
    const std::size_t bytes = static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3;
    std::memcpy(buffer, m_sized.data, std::min(size, bytes));
  } catch (const std::exception&) {
    // Out of memory inside OpenCV: this frame stays black, the next one tries the resize again.
    m_sized.release();
  }
}

void CFeedgatePlaceholder::PrepareAhead(int W, int H) noexcept {
  if (W <= 0 || H <= 0) return;
  try {
    Prepare(W, H, 0);
  } catch (const std::exception&) {
    m_sized.release();  // Render tries again
  }
}

std::string FeedgateModuleDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&FeedgateModuleDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  // A path of "/a/b/Feedgate.so" becomes "/a/b/", to which the constructor appends the picture's
  // name directly.
  const std::size_t at = path.find(kLibraryName);
  if (path.size() <= kShortestPath || at == std::string::npos) return {};
  path.erase(at, std::strlen(kLibraryName));
  return path;
}
