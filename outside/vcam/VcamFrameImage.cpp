#include "outside/vcam/VcamFrameImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

bool SaveFrameImage(const std::vector<BYTE>& pixels, int width, int height, const std::string& path) {
  if (pixels.size() < static_cast<std::size_t>(width) * height * 3) return false;
  try {
    const cv::Mat bottomUp(height, width, CV_8UC3, const_cast<BYTE*>(pixels.data()),
                           static_cast<std::size_t>(width) * 3);
    cv::Mat topDown;
    cv::flip(bottomUp, topDown, 0);
    return cv::imwrite(path, topDown);
  } catch (const cv::Exception&) {
    // An unknown extension or an unwritable folder: the caller reports a failed save.
    return false;
  }
}
