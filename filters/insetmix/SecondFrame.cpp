#include "filters/insetmix/SecondFrame.h"

#include <cstdint>
#include <opencv2/imgproc.hpp>

std::size_t PackedFrameBytes(int width, int height, int channels) {
  if (width <= 0 || height <= 0 || channels <= 0) return 0;
  const std::int64_t bytes = std::int64_t{width} * height * channels;
  return bytes <= INT32_MAX ? static_cast<std::size_t>(bytes) : 0;
}

cv::Mat SecondFrameImage(BYTE* data, int width, int height, int sourceChannels, int targetChannels,
                         std::vector<BYTE>& convertBuffer) {
  const cv::Mat source(height, width, CV_8UC(sourceChannels), data);
  if (targetChannels == 0 || targetChannels == sourceChannels) return source;

  // Sized by every frame, not only the first: a second source may change its size while running.
  convertBuffer.resize(PackedFrameBytes(width, height, targetChannels));
  cv::Mat target(height, width, CV_8UC(targetChannels), convertBuffer.data());
  if (targetChannels == 4) {
    cv::cvtColor(source, target, cv::COLOR_BGR2BGRA);
    // The main video's fourth byte is unused padding, which the platform's RGB32 leaves 0.
    target.reshape(1, height * width).col(3).setTo(0);
  } else {
    cv::cvtColor(source, target, cv::COLOR_BGRA2BGR);
  }
  return target;
}
