#include "outside/decoders/RgbFrameWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A picture of that format with every plane byte set from its place, so rows and planes all differ.
class CTestPicture {
 public:
  CTestPicture(AVPixelFormat format, int width, int height) {
    m_picture.format = format;
    m_picture.width = width;
    m_picture.height = height;
    std::uint8_t* data[4] = {};
    if (av_image_alloc(data, m_picture.linesize, width, height, format, 32) < 0) return;
    m_memory = data[0];
    const bool palette = (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    for (int plane = 0; plane < 4 && data[plane] != nullptr; ++plane) {
      if (plane == 1 && palette) {
        // Grey levels, half transparent: the frame must come out opaque all the same.
        for (std::uint32_t i = 0; i < 256; ++i) {
          const std::uint32_t entry = 0x80000000u | i * 0x010101u;
          std::memcpy(data[1] + i * 4, &entry, 4);
        }
        break;
      }
      const int rows = PlaneRows(plane);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < m_picture.linesize[plane]; ++x)
          data[plane][y * m_picture.linesize[plane] + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + plane * 50);
      }
    }
    for (int i = 0; i < 4; ++i) m_picture.data[i] = data[i];
  }
  ~CTestPicture() { av_freep(&m_memory); }
  CTestPicture(const CTestPicture&) = delete;
  CTestPicture& operator=(const CTestPicture&) = delete;

  const PicturePlanes& Planes() const { return m_picture; }
  bool Made() const { return m_memory != nullptr; }

 private:
  int PlaneRows(int plane) const {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(m_picture.format);
    return plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(m_picture.height, desc->log2_chroma_h) : m_picture.height;
  }

  PicturePlanes m_picture;
  std::uint8_t* m_memory = nullptr;
};

// Memory of exactly that many bytes on a 64-byte boundary (a multiple of 64 asked), so the address
// sanitizer catches a byte written past it.
struct AlignedBuffer {
  explicit AlignedBuffer(std::size_t bytes)
      : size(bytes), data(static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes))) {}
  ~AlignedBuffer() { std::free(data); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  std::size_t size;
  std::uint8_t* data;
};

// The scaler's own conversion of the picture to BGR24 or BGR0, top row first, rows packed; YUV and grey
// read in limited range, as the writer reads every format but the full-range aliases.
std::vector<std::uint8_t> ScalerReference(const PicturePlanes& picture, int width, int height, int bitCount) {
  const AVPixelFormat out = bitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  SwsContext* context = sws_getContext(picture.width, picture.height, picture.format, width, height, out,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
  int *inverse = nullptr, *table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                               &saturation) >= 0)
    sws_setColorspaceDetails(context, inverse, 0, table, dstRange, brightness, contrast, saturation);
  const int rowBytes = width * bitCount / 8;
  const int step = (rowBytes + 63) / 64 * 64 + 64;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(step) * height);
  std::uint8_t* const planes[4] = {rows.data(), nullptr, nullptr, nullptr};
  const int steps[4] = {step, 0, 0, 0};
  sws_scale(context, picture.data, picture.linesize, 0, picture.height, planes, steps);
  sws_freeContext(context);
  std::vector<std::uint8_t> packed;
  for (int y = 0; y < height; ++y)
    packed.insert(packed.end(), rows.begin() + y * step, rows.begin() + y * step + rowBytes);
  return packed;
}

// What a written frame says against the reference: colour bytes that differ (rows taken bottom row
// first) and fourth bytes that are not 0xFF.
struct Check {
  int differentColourBytes = 0;
  int notOpaque = 0;
};
Check CheckFrame(const std::uint8_t* frame, const std::vector<std::uint8_t>& topDown, int width, int height,
                 int bitCount) {
  Check check;
  const int bytes = bitCount / 8;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = frame + static_cast<std::size_t>(height - 1 - y) * width * bytes;
    const std::uint8_t* ref = topDown.data() + static_cast<std::size_t>(y) * width * bytes;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) check.differentColourBytes += row[x * bytes + c] != ref[x * bytes + c];
      if (bytes == 4) check.notOpaque += row[x * 4 + 3] != 0xFF;
    }
  }
  return check;
}

// Every format a decoder or a camera hands over, at sizes whose rows the scaler can write in place (written
// straight into a buffer with room past the frame) and at odd sizes (always through the padded rows), and
// scaled: the frame is the scaler's picture bottom row first, every pixel opaque, and a buffer with room
// past the frame gets the same bytes as one without, neither written one byte too far.
TEST(RgbFrameWriterTest, FramesAreTheScalersPictureBottomRowFirstOpaqueAndInBounds) {
  const AVPixelFormat formats[] = {
      AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV440P,      AV_PIX_FMT_YUV411P,
      AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_GRAY8,   AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12,
      AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,  AV_PIX_FMT_BGR0,    AV_PIX_FMT_RGB24,       AV_PIX_FMT_PAL8};
  const struct {
    int pictureWidth, pictureHeight, width, height;
  } sizes[] = {{32, 16, 32, 16}, {64, 16, 64, 16}, {33, 17, 33, 17}, {40, 20, 32, 16}};
  for (const AVPixelFormat format : formats) {
    for (const auto& size : sizes) {
      for (const int bitCount : {32, 24}) {
        const std::string what = std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(size.pictureWidth) +
                                 "x" + std::to_string(size.pictureHeight) + " to " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " at " + std::to_string(bitCount);
        CTestPicture picture(format, size.pictureWidth, size.pictureHeight);
        ASSERT_TRUE(picture.Made()) << what;
        const std::vector<std::uint8_t> reference =
            ScalerReference(picture.Planes(), size.width, size.height, bitCount);
        const std::size_t frameBytes = PackedRgbFrameBytes(size.width, size.height, bitCount);

        CRgbFrameWriter writer;
        std::vector<std::uint8_t> exact(frameBytes);
        ASSERT_TRUE(writer.Write(picture.Planes(), exact.data(), exact.size(), size.width, size.height, bitCount))
            << what;
        const Check check = CheckFrame(exact.data(), reference, size.width, size.height, bitCount);
        EXPECT_EQ(check.differentColourBytes, 0) << what;
        EXPECT_EQ(check.notOpaque, 0) << what;

        const std::size_t roomy = frameBytes + kRgbFrameSlack;
        if (roomy % 64 != 0) continue;  // only sizes an aligned allocation can hold to the byte
        AlignedBuffer withRoom(roomy);
        ASSERT_TRUE(writer.Write(picture.Planes(), withRoom.data, withRoom.size, size.width, size.height, bitCount))
            << what;
        EXPECT_EQ(std::memcmp(withRoom.data, exact.data(), frameBytes), 0) << what << ": with room past the frame";
      }
    }
  }
}

TEST(RgbFrameWriterTest, BuffersShorterThanTheFrameAndUnknownFormatsAreRefused) {
  CTestPicture picture(AV_PIX_FMT_YUV420P, 32, 16);
  ASSERT_TRUE(picture.Made());
  CRgbFrameWriter writer;
  std::vector<std::uint8_t> frame(PackedRgbFrameBytes(32, 16, 32));
  EXPECT_FALSE(writer.Write(picture.Planes(), frame.data(), frame.size() - 1, 32, 16, 32));
  EXPECT_FALSE(writer.Write(picture.Planes(), frame.data(), frame.size(), 32, 16, 16));
  PicturePlanes unknown = picture.Planes();
  unknown.format = AV_PIX_FMT_NONE;
  EXPECT_FALSE(writer.Write(unknown, frame.data(), frame.size(), 32, 16, 32));
}

}  // namespace
