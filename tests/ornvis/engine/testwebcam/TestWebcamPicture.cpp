/*
 * Draws the test picture pixel by pixel and packs it into the bytes a camera would send.
 * TestWebcamColourAt alone defines the picture: frames are drawn from it and tests compare against
 * it, so both follow a change made there. TestWebcamFrame starts from a top-down B, G, R matrix
 * and flips it, converts it to packed YUV or compresses it.
 */
#include "tests/ornvis/engine/testwebcam/TestWebcamPicture.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "tests/ornvis/engine/testwebcam/TestWebcam.h"

namespace {
const cv::Vec3b kBars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                            {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
const cv::Vec3b kMarker{0, 128, 255};

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 studio range, as cameras send it.
void ToYuv(const cv::Vec3b& bgr, int* y, int* u, int* v) {
  // The weights are scaled by 256, and adding 128 rounds before the shift. White gives Y = ((220 *
  // 255 + 128) >> 8) + 16 = 235 with U and V at 128; black gives Y = 16.
  const int b = bgr[0], g = bgr[1], r = bgr[2];
  *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  *u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  *v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

std::vector<std::uint8_t> BottomUpRgb24(const cv::Mat& picture) {
  // Rounds a row up to a multiple of 4 bytes: 3 pixels take 9 bytes and get a stride of 12, while
  // 640 pixels fill 1920 exactly. Padding bytes stay zero.
  const size_t stride = (static_cast<size_t>(picture.cols) * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> frame(stride * static_cast<size_t>(picture.rows), 0);
  for (int row = 0; row < picture.rows; ++row) {
    std::memcpy(frame.data() + stride * static_cast<size_t>(picture.rows - 1 - row), picture.ptr(row),
                static_cast<size_t>(picture.cols) * 3);
  }
  return frame;
}

// YUY2, or with swapChroma YVYU (V before U).
std::vector<std::uint8_t> PackedYuv(const cv::Mat& picture, bool swapChroma) {
  std::vector<std::uint8_t> frame(static_cast<size_t>(picture.cols) * picture.rows * 2);
  std::uint8_t* out = frame.data();
  for (int row = 0; row < picture.rows; ++row) {
    for (int x = 0; x + 1 < picture.cols; x += 2) {
      int y0, u0, v0, y1, u1, v1;
      ToYuv(picture.at<cv::Vec3b>(row, x), &y0, &u0, &v0);
      ToYuv(picture.at<cv::Vec3b>(row, x + 1), &y1, &u1, &v1);
      // Two neighbouring pixels keep their own Y but share one U and one V, the average of both.
      const std::uint8_t u = Clamp((u0 + u1) / 2), v = Clamp((v0 + v1) / 2);
      *out++ = Clamp(y0);
      *out++ = swapChroma ? v : u;
      *out++ = Clamp(y1);
      *out++ = swapChroma ? u : v;
    }
  }
  return frame;
}
}  // namespace

cv::Vec3b TestWebcamColourAt(int width, int height, int x, int y) {
  // At 640x480 the marker covers x 80 to 159 and y 60 to 119. It is tested before the bars because
  // it lies on the second one.
  const bool marker = x >= width / 8 && x < width / 4 && y >= height / 8 && y < height / 4;
  if (marker) return kMarker;
  // At width 640, x = 79 gives bar 0, x = 80 bar 1 and x = 639 bar 7. The max keeps a zero width
  // from dividing by zero.
  return kBars[std::clamp(x * 8 / std::max(width, 1), 0, 7)];
}

cv::Mat TestWebcamPicture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.at<cv::Vec3b>(y, x) = TestWebcamColourAt(width, height, x, y);
  }
  return picture;
}

std::vector<std::uint8_t> TestWebcamFrame(DWORD code, int width, int height) {
  const cv::Mat picture = TestWebcamPicture(width, height);
  switch (code) {
    case kFourccRgb24:
      return BottomUpRgb24(picture);
    case kFourccYuy2:
      return PackedYuv(picture, false);
    case kFourccYvyu:
      return PackedYuv(picture, true);
    case kFourccMjpg: {
      std::vector<std::uint8_t> jpeg;
      cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
      return jpeg;
    }
    default:
      // The pin takes an empty result as the sign to send a zero-filled frame instead.
      return {};
  }
}

DWORD TestWebcamFrameCapacity(DWORD code, int width, int height) {
  const DWORD stride = static_cast<DWORD>((width * 3 + 3) / 4 * 4);
  // Packed YUV takes 2 bytes a pixel, 614400 for 640x480. Every other code, compressed ones
  // included, gets the RGB24 size, 921600 for 640x480.
  if (code == kFourccYuy2 || code == kFourccYvyu) return static_cast<DWORD>(width * height * 2);
  return stride * static_cast<DWORD>(height);
}
