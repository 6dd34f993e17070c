#pragma once
// What the image source tests share: a picture of four coloured quarters (red top left, green top right,
// blue bottom left, white bottom right: no black anywhere, so the letterbox bars stand out), encoded in any
// format, and checks of a bottom-up frame against it: where the picture lies, and which quarter shows in
// each corner of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/base/WinTypes.h"

namespace quadrant {
inline const cv::Vec3b kRed{0, 0, 255};
inline const cv::Vec3b kGreen{0, 255, 0};
inline const cv::Vec3b kBlue{255, 0, 0};
inline const cv::Vec3b kWhite{255, 255, 255};

// The quarters seen in the corners of the picture: top left, top right, bottom left, bottom right.
using Corners = std::array<cv::Vec3b, 4>;
inline const Corners kUpright{kRed, kGreen, kBlue, kWhite};
inline const Corners kCounterClockwise{kGreen, kWhite, kRed, kBlue};
inline const Corners kClockwise{kBlue, kRed, kWhite, kGreen};
inline const Corners kUpsideDown{kWhite, kBlue, kGreen, kRed};

// width x height, 8-bit blue, green, red, top row first; a picture of one row or column is one colour
// per half along its length.
inline cv::Mat Picture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = 2 * x >= width && width > 1;
      const bool bottom = 2 * y >= height && height > 1;
      picture.at<cv::Vec3b>(y, x) = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
    }
  }
  return picture;
}

// The picture as the file of that extension (".png", ".jpg", ...) holds it.
inline std::vector<BYTE> Encoded(const cv::Mat& picture, const std::string& extension) {
  std::vector<uchar> bytes;
  cv::imencode(extension, picture, bytes);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The frame as it is seen: top row first.
inline cv::Mat Shown(const BYTE* frame, int width, int height) {
  cv::Mat bottomUp(height, width, CV_8UC3, const_cast<BYTE*>(frame), static_cast<size_t>(width) * 3);
  cv::Mat shown;
  cv::flip(bottomUp, shown, 0);
  return shown;
}

// The smallest rectangle holding every pixel that is not black, as seen.
inline cv::Rect PictureBounds(const cv::Mat& shown) {
  int left = shown.cols, top = shown.rows, right = -1, bottom = -1;
  for (int y = 0; y < shown.rows; ++y) {
    for (int x = 0; x < shown.cols; ++x) {
      const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
      if (std::max({p[0], p[1], p[2]}) <= 24) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

// The picture lies within `slack` pixels of `expected` (as seen), everything around it black, and its
// corners show `corners`, each channel within `tolerance`.
inline void ExpectPicture(const cv::Mat& shown, const cv::Rect& expected, const Corners& corners, int slack,
                          int tolerance, const std::string& label) {
  const cv::Rect bounds = PictureBounds(shown);
  EXPECT_NEAR(bounds.x, expected.x, slack) << label << ": left edge";
  EXPECT_NEAR(bounds.y, expected.y, slack) << label << ": top edge";
  EXPECT_NEAR(bounds.x + bounds.width, expected.x + expected.width, slack) << label << ": right edge";
  EXPECT_NEAR(bounds.y + bounds.height, expected.y + expected.height, slack) << label << ": bottom edge";
  const int xs[2] = {expected.x + expected.width / 4, expected.x + 3 * expected.width / 4};
  const int ys[2] = {expected.y + expected.height / 4, expected.y + 3 * expected.height / 4};
  for (int corner = 0; corner < 4; ++corner) {
    const int x = xs[corner % 2], y = ys[corner / 2];
    const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(p[c], corners[corner][c], tolerance)
          << label << ": corner " << corner << " at " << x << "," << y << " channel " << c;
    }
  }
}
}  // namespace quadrant
