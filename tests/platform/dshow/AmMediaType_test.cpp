#include "platform/dshow/core/AmMediaType.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
// Counts the references a media type holds on its pUnk.
class CCountedUnknown : public CUnknownImpl<ComInterface<IUnknown, IID_IUnknown>> {
 public:
  ULONG Count() {
    AddRef();
    return Release();
  }
};

AM_MEDIA_TYPE SizedVideoType(LONG width, LONG height) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB24;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = static_cast<ULONG>(width * height * 3);
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  std::memset(vih, 0, sizeof *vih);
  vih->AvgTimePerFrame = 400000;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biBitCount = 24;
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  mt.pbFormat = reinterpret_cast<BYTE*>(vih);
  return mt;
}

const VIDEOINFOHEADER& VideoInfo(const AM_MEDIA_TYPE& mt) {
  return *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}
}  // namespace

TEST(AmMediaType, CopyIsDeepAndHoldsItsOwnReference) {
  auto* unk = new CCountedUnknown();
  AM_MEDIA_TYPE source = SizedVideoType(640, 480);
  source.pUnk = unk;

  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
  EXPECT_NE(copy.pbFormat, source.pbFormat);
  EXPECT_EQ(copy.cbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_TRUE(copy.subtype == MEDIASUBTYPE_RGB24);
  EXPECT_EQ(unk->Count(), 2u);

  // Freeing the source leaves the copy whole.
  FreeMediaType(source);
  EXPECT_EQ(source.pbFormat, nullptr);
  EXPECT_EQ(source.cbFormat, 0u);
  EXPECT_EQ(source.pUnk, nullptr);
  EXPECT_EQ(VideoInfo(copy).bmiHeader.biWidth, 640);
  EXPECT_EQ(VideoInfo(copy).AvgTimePerFrame, 400000);
  EXPECT_EQ(unk->Count(), 1u);

  AM_MEDIA_TYPE* created = CreateMediaType(&copy);
  ASSERT_NE(created, nullptr);
  FreeMediaType(copy);
  EXPECT_EQ(VideoInfo(*created).bmiHeader.biHeight, 480);
  EXPECT_EQ(unk->Count(), 1u);
  unk->AddRef();
  DeleteMediaType(created);  // the leak checker sees the record and the block if they were not freed
  EXPECT_EQ(unk->Release(), 0u);
}

TEST(AmMediaType, InconsistentFormatFieldsNeitherCrashNorLeak) {
  // A size without a block is copied as "no format" instead of being read from NULL.
  AM_MEDIA_TYPE claims{};
  claims.formattype = FORMAT_VideoInfo;
  claims.cbFormat = 88;
  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &claims), S_OK);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);

  // A block with a size of 0 is still freed.
  AM_MEDIA_TYPE* zeroSized = CreateMediaType(&claims);
  ASSERT_NE(zeroSized, nullptr);
  zeroSized->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(16));
  DeleteMediaType(zeroSized);
  DeleteMediaType(nullptr);
}
