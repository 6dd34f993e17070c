// Frame layouts read from media types: the sizes the converter relies on, and the types it must refuse.
#include "platform/dshow/core/VideoFrameLayout.h"

#include <gtest/gtest.h>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/MediaType.h"

namespace {

// Fills the subtype, the size and the bit count and leaves the header's other fields zero, so each
// verdict below rests on these four values.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biBitCount = bits;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

TEST(VideoFrameLayoutTest, TypesGiveTheirFrameSizeOrAreRefused) {
  struct Case {
    GUID subtype;
    LONG width, height;
    WORD bits;
    bool accepted;
    size_t frameBytes;
    bool bottomUp;
  };
  // RGB rows are padded to four bytes: 5 pixels of 3 bytes make 15, stored as 16, and 3 rows give
  // 48 bytes. For RGB a positive height means bottom-up and a negative one top-down. The 4:2:0
  // types take 12 bits a pixel, so 320 x 240 gives 115200 bytes.
  const Case cases[] = {
      {MEDIASUBTYPE_RGB24, 5, 3, 24, true, 16 * 3, true},
      {MEDIASUBTYPE_RGB32, 4, -2, 32, true, 32, false},
      {MEDIASUBTYPE_YUY2, 640, 480, 16, true, 640 * 480 * 2, false},
      {MEDIASUBTYPE_YUY2, 640, -480, 16, true, 640 * 480 * 2, false},  // YUV rows never run bottom-up
      {MEDIASUBTYPE_I420, 320, 240, 12, true, 320 * 240 * 3 / 2, false},
      {MEDIASUBTYPE_NV12, 320, 240, 12, true, 320 * 240 * 3 / 2, false},
      {MEDIASUBTYPE_I420, 321, 240, 12, false, 0, false},  // chroma of half a pixel does not exist
      {MEDIASUBTYPE_NV12, 320, 241, 12, false, 0, false},
      {MEDIASUBTYPE_UYVY, 7, 2, 16, false, 0, false},
      {MEDIASUBTYPE_RGB32, 0, 2, 32, false, 0, false},
      {MEDIASUBTYPE_RGB32, 100000, 2, 32, false, 0, false},
      {MEDIASUBTYPE_MJPG, 640, 480, 24, false, 0, false},
  };
  for (const Case& c : cases) {
    VideoFrameLayout layout;
    const CMediaType mt = VideoType(c.subtype, c.width, c.height, c.bits);
    ASSERT_EQ(VideoFrameLayoutFromType(mt, &layout), c.accepted) << c.width << "x" << c.height;
    // A refused type ends here; what the call leaves in the layout is not part of the contract
    // tested.
    if (!c.accepted) continue;
    EXPECT_EQ(layout.FrameBytes(), c.frameBytes) << c.width << "x" << c.height;
    EXPECT_EQ(layout.bottomUp, c.bottomUp) << c.width << "x" << c.height;
  }
  VideoFrameLayout layout;
  CMediaType shortFormat = VideoType(MEDIASUBTYPE_RGB32, 4, 4, 32);
  // VIDEOINFOHEADER has 48 bytes before its bitmap header, so a block cut to 40 ends before the
  // width and height. The type must be refused by its length, though its subtype and format type
  // are still right.
  shortFormat.SetFormat(shortFormat.Format(), 40);
  EXPECT_FALSE(VideoFrameLayoutFromType(shortFormat, &layout));
}

}  // namespace
