// The formats of a camera, read from a fake device that answers the enumeration calls as a driver would.
#include "platform/devices/V4l2FormatList.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <vector>

#include "platform/dshow/core/MediaGuids.h"

namespace {

// The unnamed namespace keeps this type apart from the FakeSize in V4l2FakeCamera.h, which other
// tests in the same program may use.
struct FakeSize {
  std::uint32_t width, height;
  std::vector<v4l2_fract> intervals;
};

// A camera with fixed formats, sizes and intervals; every other call fails with EINVAL as drivers answer.
class CFakeCamera : public IV4l2Device {
 public:
  // Positions in these vectors are the enumeration indexes, so the order written here is the order
  // the driver reports. Left empty, the first format query already fails.
  std::vector<std::pair<std::uint32_t, std::vector<FakeSize>>> formats;

  // The caller counts an index up from 0 until the call fails with EINVAL, which marks the end of
  // a list and not an error.
  int Ioctl(unsigned long request, void* arg) override {
    if (request == VIDIOC_ENUM_FMT) {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= formats.size()) return Fail();
      desc->pixelformat = formats[desc->index].first;
      return 0;
    }
    if (request == VIDIOC_ENUM_FRAMESIZES) {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      const std::vector<FakeSize>* sizes = SizesOf(size->pixel_format);
      if (sizes == nullptr || size->index >= sizes->size()) return Fail();
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete.width = (*sizes)[size->index].width;
      size->discrete.height = (*sizes)[size->index].height;
      return 0;
    }
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
      auto* ival = static_cast<v4l2_frmivalenum*>(arg);
      const std::vector<FakeSize>* sizes = SizesOf(ival->pixel_format);
      if (sizes == nullptr) return Fail();
      for (const FakeSize& s : *sizes) {
        // Intervals belong to one exact size of one format; a size that is not listed falls
        // through to the failure after the loop.
        if (s.width != ival->width || s.height != ival->height) continue;
        if (ival->index >= s.intervals.size()) return Fail();
        ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        ival->discrete = s.intervals[ival->index];
        return 0;
      }
      return Fail();
    }
    return Fail();
  }

 private:
  static int Fail() {
    errno = EINVAL;
    return -1;
  }
  // Returns null for an unknown format. The pointer leads into formats and is valid only while
  // that vector is unchanged.
  const std::vector<FakeSize>* SizesOf(std::uint32_t pixelFormat) const {
    for (const auto& [format, sizes] : formats)
      if (format == pixelFormat) return &sizes;
    return nullptr;
  }
};

// YUYV gives two intervals plus one and MJPEG gives one, so four entries are expected, with H264
// skipped in between.
TEST(V4l2FormatListTest, EveryFormatSizeAndIntervalBecomesOneEntryInTheDriversOrder) {
  CFakeCamera camera;
  camera.formats = {
      {V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}, {1, 15}}}, {1280, 720, {{1, 10}}}}},
      {V4L2_PIX_FMT_H264, {{1920, 1080, {{1, 30}}}}},  // not announced
      {V4L2_PIX_FMT_MJPEG, {{1920, 1080, {{1, 30}}}}},
  };
  const std::vector<V4l2FormatEntry> entries = ListV4l2Formats(camera);
  // Stops the test on a wrong count, as the loop below would otherwise index past the end of want.
  ASSERT_EQ(entries.size(), 4u);
  // Intervals are in units of 100 ns and truncated: 1/30 s is 10000000 / 30 = 333333, and 1/15 s
  // is 666666, not 666667.
  const V4l2FormatEntry want[] = {{V4L2_PIX_FMT_YUYV, 640, 480, 333333},
                                  {V4L2_PIX_FMT_YUYV, 640, 480, 666666},
                                  {V4L2_PIX_FMT_YUYV, 1280, 720, 1000000},
                                  {V4L2_PIX_FMT_MJPEG, 1920, 1080, 333333}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].pixelFormat, want[i].pixelFormat) << i;
    EXPECT_EQ(entries[i].width, want[i].width) << i;
    EXPECT_EQ(entries[i].height, want[i].height) << i;
    EXPECT_EQ(entries[i].frameInterval, want[i].frameInterval) << i;
  }
}

TEST(V4l2FormatListTest, EntriesBecomeVideoInfoTypesAndCapabilityRecords) {
  struct Case {
    V4l2FormatEntry entry;
    GUID subtype;
    WORD bitCount;
    DWORD imageBytes;
  };
  // MJPG is expected to reserve the size of an uncompressed 24-bit picture. The BGR24 width of 321
  // is chosen because its 963-byte lines are not a multiple of 4 and grow to 964.
  const Case cases[] = {
      {{V4L2_PIX_FMT_YUYV, 640, 480, 333333}, MEDIASUBTYPE_YUY2, 16, 640 * 480 * 2},
      {{V4L2_PIX_FMT_MJPEG, 1280, 720, 400000}, MEDIASUBTYPE_MJPG, 24, 1280 * 720 * 3},
      {{V4L2_PIX_FMT_BGR24, 321, 240, 400000}, MEDIASUBTYPE_RGB24, 24, 964 * 240},  // rows padded to 4 bytes
  };
  for (const Case& c : cases) {
    CMediaType mt;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_TRUE(MediaTypeOfV4l2Format(c.entry, &mt, &caps));
    EXPECT_EQ(*mt.Subtype(), c.subtype);
    ASSERT_EQ(*mt.FormatType(), FORMAT_VideoInfo);
    // The length must be confirmed before the format block is read as a VIDEOINFOHEADER.
    ASSERT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    EXPECT_EQ(vih->AvgTimePerFrame, c.entry.frameInterval);
    EXPECT_EQ(vih->bmiHeader.biWidth, c.entry.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, c.entry.height);  // positive: RGB is bottom-up
    EXPECT_EQ(vih->bmiHeader.biBitCount, c.bitCount);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, c.imageBytes);
    EXPECT_EQ(mt.GetSampleSize(), c.imageBytes);
    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    EXPECT_EQ(caps.MaxOutputSize.cx, c.entry.width);
    EXPECT_EQ(caps.MaxOutputSize.cy, c.entry.height);
    // An entry stands for a single interval, so the shortest and longest are the same.
    EXPECT_EQ(caps.MinFrameInterval, c.entry.frameInterval);
    EXPECT_EQ(caps.MaxFrameInterval, c.entry.frameInterval);
  }
  CMediaType mt;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // A format with no media type must be refused by the conversion itself, not only left out of the
  // list.
  EXPECT_FALSE(MediaTypeOfV4l2Format({V4L2_PIX_FMT_H264, 640, 480, 333333}, &mt, &caps));
}

TEST(V4l2FormatListTest, ACameraThatListsNothingGivesNoEntries) {
  CFakeCamera camera;
  EXPECT_TRUE(ListV4l2Formats(camera).empty());
  // No device was opened here, so the enumeration has to end in an empty list rather than fail in
  // some other way.
  CV4l2DeviceFile unopened;
  EXPECT_TRUE(ListV4l2Formats(unopened).empty());
}

}  // namespace
