// The placeholder picture: decoded from "Filter.png" in the given folder, shown bottom row first at the
// output size; a missing or undecodable file gives black frames.
#include "filters/feedgate/FeedgatePlaceholder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace {

std::string MakeFolder() {
  std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                        "/feedgate-placeholder-XXXXXX";
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern + "/";
}

// A picture whose top half (as viewed) is red and bottom half blue.
void WriteRedOverBlue(const std::string& path, int width, int height) {
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(255, 0, 0));  // B, G, R: blue
  picture(cv::Rect(0, 0, width, height / 2)).setTo(cv::Scalar(0, 0, 255));
  ASSERT_TRUE(cv::imwrite(path, picture));
}

std::vector<BYTE> PixelAt(const std::vector<BYTE>& buffer, int W, int x, int row) {
  const BYTE* p = &buffer[(std::size_t(row) * W + x) * 3];
  return {p[0], p[1], p[2]};
}

const std::vector<BYTE> kBlue{255, 0, 0};
const std::vector<BYTE> kRed{0, 0, 255};

}  // namespace

TEST(FeedgatePlaceholder, ShowsThePictureBottomRowFirstAtEachOutputSize) {
  const std::string folder = MakeFolder();
  WriteRedOverBlue(folder + "Filter.png", 64, 48);
  CFeedgatePlaceholder placeholder(folder);
  struct Size {
    int W, H;
  };
  for (const Size s : {Size{320, 240}, Size{64, 48}, Size{200, 400}, Size{320, 240}}) {
    SCOPED_TRACE(testing::Message() << s.W << "x" << s.H);
    std::vector<BYTE> buffer(std::size_t(s.W) * s.H * 3, 0xA5);
    placeholder.Render(buffer.data(), buffer.size(), s.W, s.H, 1);
    // Buffer row 0 is the bottom of the picture.
    EXPECT_EQ(PixelAt(buffer, s.W, 0, 0), kBlue);
    EXPECT_EQ(PixelAt(buffer, s.W, s.W - 1, s.H / 4), kBlue);
    EXPECT_EQ(PixelAt(buffer, s.W, s.W / 2, s.H * 3 / 4), kRed);
    EXPECT_EQ(PixelAt(buffer, s.W, s.W - 1, s.H - 1), kRed);
  }
  // A buffer shorter than the picture gets its first bytes only.
  std::vector<BYTE> guarded(100 + 16, 0xEE);
  placeholder.Render(guarded.data(), 100, 320, 240, 1);
  EXPECT_EQ(PixelAt(guarded, 320, 0, 0), kBlue);
  EXPECT_EQ(guarded[100], 0xEE);
  std::remove((folder + "Filter.png").c_str());
  rmdir(folder.c_str());
}

TEST(FeedgatePlaceholder, AMissingOrUndecodablePictureGivesBlack) {
  const std::string folder = MakeFolder();
  struct Case {
    const char* what;
    const char* contents;  // null: no file
  };
  for (const Case& c : {Case{"no file", nullptr}, Case{"not a picture", "this is not a PNG"},
                        Case{"truncated PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"}}) {
    SCOPED_TRACE(c.what);
    std::remove((folder + "Filter.png").c_str());
    if (c.contents != nullptr) std::ofstream(folder + "Filter.png", std::ios::binary) << c.contents;
    CFeedgatePlaceholder placeholder(folder);
    for (int frame = 0; frame < 2; ++frame) {
      std::vector<BYTE> buffer(std::size_t(320) * 240 * 3, 0xA5);
      placeholder.Render(buffer.data(), buffer.size(), 320, 240, 1);
      EXPECT_EQ(buffer, std::vector<BYTE>(buffer.size(), 0));
    }
  }
  std::remove((folder + "Filter.png").c_str());
  rmdir(folder.c_str());
}
