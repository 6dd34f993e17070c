// The image source's frame from a picture file's bytes: its standard size, where the picture lies in it
// and which way up, for pictures of every shape and format, and what a file that gives no picture says.
#include "ornvis/engine/StillPicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/ornvis/engine/QuadrantPicture.h"

namespace {
using quadrant::Corners;

std::string SizeText(SIZE size) { return std::to_string(size.cx) + "x" + std::to_string(size.cy); }

// A JPEG whose EXIF block says "turn me a quarter clockwise to show me" (orientation 6), put right after
// the start-of-image marker.
std::vector<BYTE> JpegWithOrientation(const cv::Mat& picture) {
  std::vector<BYTE> jpeg = quadrant::Encoded(picture, ".jpg");
  std::vector<BYTE> app1 = {0xFF, 0xE1, 0x00, 34};  // APP1, 34 bytes from the length on
  const BYTE exifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  const BYTE tiffHeader[] = {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0};        // little-endian, first directory at 8
  const BYTE directory[] = {1,    0,                                   // one entry:
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,  // orientation, one SHORT: 6
                            0,    0,    0, 0};                         // no next directory
  for (const auto& part : {std::vector<BYTE>(std::begin(exifHeader), std::end(exifHeader)),
                           std::vector<BYTE>(std::begin(tiffHeader), std::end(tiffHeader)),
                           std::vector<BYTE>(std::begin(directory), std::end(directory))}) {
    app1.insert(app1.end(), part.begin(), part.end());
  }
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

std::uint32_t Crc32(const BYTE* data, size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG whose header claims width x height, with a valid header checksum, so that the decoder
// believes it.
std::vector<BYTE> PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<BYTE> png = quadrant::Encoded(quadrant::Picture(1, 1), ".png");
  auto put = [&png](size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<BYTE>(value >> (24 - 8 * i));
  };
  put(16, width);  // signature (8), chunk length (4), "IHDR" (4), then the width and the height
  put(20, height);
  put(29, Crc32(&png[12], 17));  // over the chunk type and its 13 data bytes
  return png;
}

const Corners kAllRed{quadrant::kRed, quadrant::kRed, quadrant::kRed, quadrant::kRed};

struct ShapeCase {
  const char* name;
  int width, height;
  int quarterTurns;
  SIZE frame;
  cv::Rect picture;        // where it lies as seen, within a few pixels
  const Corners* corners;  // null: too thin for its quarters to be told apart
};
}  // namespace

TEST(StillPictureTest, PictureIsTurnedAndLetterboxedIntoTheSmallestStandardSizeHoldingIt) {
  const ShapeCase cases[] = {
      {"square pillarboxed", 1000, 1000, 0, {1400, 1050}, {175, 0, 1050, 1050}, &quadrant::kUpright},
      // Turned, about 481 x 641 (the turn's bounding rectangle): the first standard size that high.
      {"quarter turn", 640, 480, 1, {1024, 768}, {224, 0, 576, 768}, &quadrant::kCounterClockwise},
      {"quarter turn back", 640, 480, -1, {1024, 768}, {224, 0, 576, 768}, &quadrant::kClockwise},
      {"three quarter turns", 640, 480, 3, {1024, 768}, {224, 0, 576, 768}, &quadrant::kClockwise},
      // The half turn's bounding rectangle is a pixel larger than 640 x 480.
      {"half turn", 640, 480, 2, {800, 600}, {1, 0, 797, 600}, &quadrant::kUpsideDown},
      {"larger than every size", 3000, 2000, 0, {2048, 1536}, {0, 86, 2048, 1365}, &quadrant::kUpright},
      {"one pixel", 1, 1, 0, {320, 180}, {70, 0, 180, 180}, &kAllRed},
      {"strip", 10000, 100, 0, {2048, 1536}, {0, 758, 2048, 20}, &quadrant::kUpright},
      {"strip turned", 10000, 100, 1, {2048, 1536}, {1016, 0, 15, 1536}, &quadrant::kCounterClockwise},
      // Scaled, these would be thinner than a pixel: they still show as a line.
      {"thread", 20000, 2, 0, {2048, 1536}, {0, 768, 2048, 1}, nullptr},
      {"standing thread", 2, 20000, 0, {2048, 1536}, {1023, 0, 1, 1536}, nullptr},
  };
  for (const ShapeCase& c : cases) {
    const std::vector<BYTE> png = quadrant::Encoded(quadrant::Picture(c.width, c.height), ".png");
    const StillPicture result = PrepareStillPicture(png.data(), png.size(), c.quarterTurns);
    ASSERT_EQ(result.error, StillPictureError::None) << c.name;
    ASSERT_EQ(SizeText(result.frameSize), SizeText(c.frame)) << c.name;
    ASSERT_EQ(result.frame.size(), static_cast<size_t>(c.frame.cx) * c.frame.cy * 3) << c.name;
    const cv::Mat shown = quadrant::Shown(result.frame.data(), c.frame.cx, c.frame.cy);
    if (c.corners != nullptr) {
      quadrant::ExpectPicture(shown, c.picture, *c.corners, 3, 8, c.name);
    } else {
      const cv::Rect bounds = quadrant::PictureBounds(shown);
      EXPECT_EQ(bounds, c.picture) << c.name;
    }
  }
}

TEST(StillPictureTest, PictureOfAStandardSizeIsItsOwnFrameWithRowsReversed) {
  cv::Mat picture(768, 1024, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  const std::vector<BYTE> png = quadrant::Encoded(picture, ".png");
  const StillPicture result = PrepareStillPicture(png.data(), png.size(), 0);
  ASSERT_EQ(result.error, StillPictureError::None);
  ASSERT_EQ(SizeText(result.frameSize), "1024x768");
  ASSERT_EQ(result.frame.size(), size_t{1024} * 768 * 3);
  for (int row = 0; row < 768; ++row) {
    const BYTE* frameRow = &result.frame[static_cast<size_t>(row) * 1024 * 3];
    ASSERT_EQ(0, std::memcmp(frameRow, picture.ptr(767 - row), 1024 * 3)) << "frame row " << row;
  }
}

TEST(StillPictureTest, EveryFormatTheDecoderReadsGivesTheUprightPicture) {
  struct FormatCase {
    const char* extension;
    int tolerance;
  };
  const FormatCase cases[] = {{".png", 0}, {".jpg", 24}, {".bmp", 0}, {".tiff", 0}, {".webp", 24}};
  for (const FormatCase& c : cases) {
    if (!cv::haveImageWriter(c.extension)) continue;  // not in this build of the decoder
    const std::vector<BYTE> bytes = quadrant::Encoded(quadrant::Picture(640, 480), c.extension);
    const StillPicture result = PrepareStillPicture(bytes.data(), bytes.size(), 0);
    ASSERT_EQ(result.error, StillPictureError::None) << c.extension;
    ASSERT_EQ(SizeText(result.frameSize), "640x480") << c.extension;
    quadrant::ExpectPicture(quadrant::Shown(result.frame.data(), 640, 480), {0, 0, 640, 480}, quadrant::kUpright, 0,
                            c.tolerance, c.extension);
  }
}

TEST(StillPictureTest, TransparencyIsDroppedAndTheColoursStay) {
  cv::Mat bgr = quadrant::Picture(640, 480);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // Half transparent everywhere: the colours are shown as stored, not blended with black.
  cv::insertChannel(cv::Mat(bgra.size(), CV_8UC1, cv::Scalar(128)), bgra, 3);
  const std::vector<BYTE> png = quadrant::Encoded(bgra, ".png");
  const StillPicture result = PrepareStillPicture(png.data(), png.size(), 0);
  ASSERT_EQ(result.error, StillPictureError::None);
  ASSERT_EQ(SizeText(result.frameSize), "640x480");
  quadrant::ExpectPicture(quadrant::Shown(result.frame.data(), 640, 480), {0, 0, 640, 480}, quadrant::kUpright, 0, 0,
                          "alpha");
}

TEST(StillPictureTest, OrientationRecordedInThePhotographDoesNotTurnIt) {
  const std::vector<BYTE> jpeg = JpegWithOrientation(quadrant::Picture(640, 480));
  // The fixture is what it claims: a decoder that honours the tag stands the picture up.
  const cv::Mat honoured = cv::imdecode(
      cv::Mat(1, static_cast<int>(jpeg.size()), CV_8UC1, const_cast<BYTE*>(jpeg.data())), cv::IMREAD_COLOR);
  ASSERT_EQ(honoured.size(), cv::Size(480, 640));

  const StillPicture upright = PrepareStillPicture(jpeg.data(), jpeg.size(), 0);
  ASSERT_EQ(upright.error, StillPictureError::None);
  ASSERT_EQ(SizeText(upright.frameSize), "640x480");
  quadrant::ExpectPicture(quadrant::Shown(upright.frame.data(), 640, 480), {0, 0, 640, 480}, quadrant::kUpright, 0, 24,
                          "no rotation");
  // The user's quarter turn alone, not on top of the tag's.
  const StillPicture turned = PrepareStillPicture(jpeg.data(), jpeg.size(), 1);
  ASSERT_EQ(turned.error, StillPictureError::None);
  ASSERT_EQ(SizeText(turned.frameSize), "1024x768");
  quadrant::ExpectPicture(quadrant::Shown(turned.frame.data(), 1024, 768), {224, 0, 576, 768},
                          quadrant::kCounterClockwise, 3, 24, "quarter turn");
}

TEST(StillPictureTest, BytesThatGiveNoPictureAreASizeErrorOfNothing) {
  const std::string text = "This is a note, not a picture.\n";
  const std::vector<BYTE> png = quadrant::Encoded(quadrant::Picture(8, 8), ".png");
  struct ErrorCase {
    const char* name;
    std::vector<BYTE> bytes;
  };
  const ErrorCase cases[] = {
      {"no bytes", {}},
      {"text", std::vector<BYTE>(text.begin(), text.end())},
      {"cut short", std::vector<BYTE>(png.begin(), png.begin() + 40)},
      // More pixels than the decoder allows: it throws rather than answers.
      {"claims ten gigapixels", PngClaiming(100000, 100000)},
  };
  for (const ErrorCase& c : cases) {
    const StillPicture result = PrepareStillPicture(c.bytes.data(), c.bytes.size(), 1);
    EXPECT_EQ(result.error, StillPictureError::Size) << c.name;
    EXPECT_EQ(SizeText(result.pictureSize), "0x0") << c.name;
    EXPECT_TRUE(result.frame.empty()) << c.name;
  }
}

TEST(StillPictureTest, PictureTooLongToTurnIsASizeErrorWithItsSize) {
  // The warp takes sides below 32767 pixels; unturned, the same picture is shown.
  const std::vector<BYTE> png = quadrant::Encoded(quadrant::Picture(40000, 4), ".png");
  const StillPicture turned = PrepareStillPicture(png.data(), png.size(), 1);
  EXPECT_EQ(turned.error, StillPictureError::Size);
  EXPECT_EQ(SizeText(turned.pictureSize), "40000x4");
  EXPECT_EQ(PrepareStillPicture(png.data(), png.size(), 0).error, StillPictureError::None);
}
