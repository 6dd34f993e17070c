#include "ornvis/engine/StillPicture.h"

#include <algorithm>
#include <climits>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "include/LetterboxRegion.h"
#include "ornvis/engine/LetterboxResize.h"
#include "ornvis/engine/StandardSizeHolding.h"

namespace {
// The picture is scaled once, while the graph is built, so it always gets the smooth interpolation rather
// than the output-quality setting the sinks use for every frame.
constexpr int kLinearInterpolation = 1;

// 8-bit blue, green, red. Without IMREAD_IGNORE_ORIENTATION the decoder would turn a photograph by its
// recorded orientation, and the user's rotation would come on top of it.
cv::Mat Decode(const BYTE* data, std::size_t size) {
  if (data == nullptr || size == 0 || size > INT_MAX) return {};
  const cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<BYTE*>(data));
  return cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
}

// The whole picture turned into the rectangle that bounds it after the turn (a pixel larger than the exact
// quarter turn, as the float rotation rounds outwards), the corners black; empty when it is too long to turn.
cv::Mat Rotate(const cv::Mat& picture, int quarterTurns) {
  const int turns = quarterTurns % 4;
  if (turns == 0) return picture.clone();
  const double angle = 90.0 * turns;
  const cv::Point2f centre(static_cast<float>(picture.cols) / 2.0f, static_cast<float>(picture.rows) / 2.0f);
  cv::Mat matrix = cv::getRotationMatrix2D(centre, angle, 1.0);
  const cv::Rect bounds = cv::RotatedRect(centre, cv::Size2f(picture.size()), static_cast<float>(angle)).boundingRect();
  // The warp takes sides below 32767 pixels: a longer picture is refused here, as an empty result, rather than
  // by the warp, which finds it out on a worker thread of its own and throws from there.
  if (std::max({picture.cols, picture.rows, bounds.width, bounds.height}) >= SHRT_MAX) return {};
  matrix.at<double>(0, 2) += bounds.width / 2.0 - centre.x;
  matrix.at<double>(1, 2) += bounds.height / 2.0 - centre.y;
  cv::Mat turned;
  cv::warpAffine(picture, turned, matrix, bounds.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  return turned;
}

// The picture scaled into its letterbox region of the black frame. A strip so long that its region would
// be 0 pixels thin still shows as a line of one pixel rather than vanish.
void Letterbox(const cv::Mat& picture, std::vector<BYTE>* frame, int W, int H) {
  LetterboxRegion region = ComputeLetterboxRegion(static_cast<DWORD>(picture.cols), static_cast<DWORD>(picture.rows),
                                                  static_cast<DWORD>(W), static_cast<DWORD>(H));
  if (region.width > 0 && region.height > 0) {
    LetterboxResize(picture.data, frame->data(), picture.cols, picture.rows, W, H, kLinearInterpolation);
    return;
  }
  if (region.width == 0) region = {static_cast<DWORD>(W - 1) / 2, 0, 1, static_cast<DWORD>(H)};
  if (region.height == 0) region = {0, static_cast<DWORD>(H - 1) / 2, static_cast<DWORD>(W), 1};
  cv::Mat target(H, W, CV_8UC3, frame->data(), static_cast<std::size_t>(W) * 3);
  cv::Mat line = target(cv::Rect(static_cast<int>(region.x), static_cast<int>(region.y), static_cast<int>(region.width),
                                 static_cast<int>(region.height)));
  cv::resize(picture, line, line.size(), 0, 0, kLinearInterpolation);
}

// What an exception while turning or scaling means: memory ran out, or the picture is beyond what the
// image functions take (OpenCV's warp refuses sides of 32767 pixels and more).
StillPictureError ErrorOf(const std::exception& failure) {
  const auto* cvFailure = dynamic_cast<const cv::Exception*>(&failure);
  return cvFailure == nullptr || cvFailure->code == cv::Error::StsNoMem ? StillPictureError::Memory
                                                                        : StillPictureError::Size;
}

StillPicture Failed(StillPictureError error, const cv::Mat& picture) {
  StillPicture result;
  result.error = error;
  result.pictureSize = SIZE{picture.cols, picture.rows};
  return result;
}
}  // namespace

StillPicture PrepareStillPicture(const BYTE* data, std::size_t size, int quarterTurns) {
  cv::Mat picture;
  try {
    picture = Decode(data, size);
  } catch (const std::exception&) {
    // A picture whose header claims more pixels than the decoder allows, or one it chokes on: nothing
    // that can be shown.
    return Failed(StillPictureError::Size, cv::Mat());
  }
  if (picture.empty()) return Failed(StillPictureError::Size, cv::Mat());
  cv::Mat turned;
  try {
    turned = Rotate(picture, quarterTurns);
  } catch (const std::exception& failure) {
    return Failed(ErrorOf(failure), picture);
  }
  if (turned.empty()) return Failed(StillPictureError::Size, picture);
  picture.release();
  StillPicture result;
  result.pictureSize = SIZE{turned.cols, turned.rows};
  try {
    // Rows bottom first, as the source filter sends them.
    cv::Mat bottomUp;
    cv::flip(turned, bottomUp, 0);
    result.frameSize = SmallestStandardSizeHolding(bottomUp.cols, bottomUp.rows);
    result.frame.assign(
        static_cast<std::size_t>(result.frameSize.cx) * static_cast<std::size_t>(result.frameSize.cy) * 3, 0);
    Letterbox(bottomUp, &result.frame, result.frameSize.cx, result.frameSize.cy);
  } catch (const std::exception& failure) {
    return Failed(ErrorOf(failure), turned);
  }
  return result;
}
