#include "platform/dshow/core/DeviceContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

BITMAPINFO Header(LONG width, LONG height, WORD bits) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = bits;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

// A packed picture, top row first, whose every byte tells its row and column.
std::vector<BYTE> Picture(LONG width, LONG height) {
  std::vector<BYTE> p;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width * 3; ++x) p.push_back(static_cast<BYTE>(y * 16 + x));
  return p;
}

}  // namespace

// The banner is copied in as packed rows, top row first; a reader gets it back upright whatever the
// section's orientation and however odd the row length, and the section's own memory keeps the
// orientation it was made with.
TEST(DeviceContextTest, PictureComesBackUprightFromEitherOrientation) {
  struct Case {
    LONG width;
    LONG height;  // as in the header: positive is bottom-up
  };
  for (const Case c : {Case{5, 3}, Case{5, -3}, Case{4, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const LONG rows = c.height < 0 ? -c.height : c.height;
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const BITMAPINFO bmi = Header(c.width, c.height, 24);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    const std::vector<BYTE> picture = Picture(c.width, rows);
    EXPECT_EQ(SetBitmapBits(bmp, static_cast<DWORD>(picture.size()), picture.data()),
              static_cast<LONG>(picture.size()));

    std::vector<BYTE> copy;
    LONG w = 0;
    LONG h = 0;
    ASSERT_TRUE(CopySelectedBitmap(dc, &copy, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, rows);
    EXPECT_EQ(copy, picture);

    // The first stored row (rows padded to 4 bytes) is the bottom row of a bottom-up section.
    const LONG firstStored = c.height > 0 ? rows - 1 : 0;
    EXPECT_EQ(static_cast<BYTE*>(bits)[0], picture[static_cast<std::size_t>(firstStored) * c.width * 3]);

    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(dc));
  }
}

TEST(DeviceContextTest, SelectionKeepsTheBitmapAndStaleHandlesFail) {
  HDC dc = CreateCompatibleDC(nullptr);
  const BITMAPINFO bmi = Header(2, 2, 32);
  HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  std::vector<BYTE> copy;
  LONG w = 0;
  LONG h = 0;
  EXPECT_FALSE(CopySelectedBitmap(dc, &copy, &w, &h)) << "nothing selected yet";

  EXPECT_EQ(SelectObject(dc, bmp), nullptr);
  EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap must not go away under its device context";
  ASSERT_TRUE(CopySelectedBitmap(dc, &copy, &w, &h));
  EXPECT_EQ(copy.size(), 2u * 2u * 3u);  // 32-bit pixels come out as 3 bytes each

  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bmp)) << "deleting the context released the selection";
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_FALSE(CopySelectedBitmap(dc, &copy, &w, &h));
  EXPECT_EQ(SetBitmapBits(bmp, 4, copy.data()), 0);
}

TEST(DeviceContextTest, RefusesSectionsItCannotHold) {
  const BITMAPINFO refused[] = {Header(4, 4, 8), Header(0, 4, 24), Header(4, 0, 24), Header(100000, 100000, 24)};
  for (const BITMAPINFO& bmi : refused) {
    void* bits = &bits;
    EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
}
