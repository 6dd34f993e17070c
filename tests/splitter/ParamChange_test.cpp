#include "splitter/ParamChange.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/MediaTypeUtil.h"

namespace {

std::vector<std::uint8_t> Record(std::uint32_t flags, std::vector<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(flags);
  for (std::uint32_t v : values) put(v);
  return out;
}

AM_MEDIA_TYPE Vih2(LONG width, LONG height) {
  VIDEOINFOHEADER2 vih2{};
  vih2.bmiHeader.biWidth = width;
  vih2.bmiHeader.biHeight = height;
  vih2.rcSource.right = vih2.rcTarget.right = width;
  vih2.rcSource.bottom = vih2.rcTarget.bottom = height;
  vih2.dwPictAspectRatioX = 4;
  vih2.dwPictAspectRatioY = 3;
  return MakeMediaType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, &vih2, sizeof vih2);
}

TEST(ParamChange, NewPictureSizeAndAspectOnVideoInfo2) {
  AM_MEDIA_TYPE mt = Vih2(640, 480);
  const auto record = Record(0x8 | 0x8000, {1280, 720, 1, 1});
  ASSERT_TRUE(ApplyParamChange(record.data(), record.size(), &mt));
  const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  EXPECT_EQ(vih2->bmiHeader.biWidth, 1280);
  EXPECT_EQ(vih2->bmiHeader.biHeight, 720);
  EXPECT_EQ(vih2->rcSource.right, 1280);
  EXPECT_EQ(vih2->rcTarget.bottom, 720);
  EXPECT_EQ(vih2->dwPictAspectRatioX, 16u);
  EXPECT_EQ(vih2->dwPictAspectRatioY, 9u);
  FreeMediaType(mt);
}

// Records come from the container: one shorter than its flags announce changes nothing.
TEST(ParamChange, TruncatedRecordsKeepTheOldType) {
  const std::vector<std::vector<std::uint8_t>> records = {
      {},
      {0x08, 0x00},
      Record(0x8, {1280}),
      Record(0x2 | 0x8, {1, 2, 1280}),  // the 8-byte layout is skipped, then the height is missing
      Record(0x8 | 0x8000, {1280, 720, 1}),
  };
  for (const auto& record : records) {
    SCOPED_TRACE(record.size());
    AM_MEDIA_TYPE mt = Vih2(640, 480);
    EXPECT_FALSE(ApplyParamChange(record.data(), record.size(), &mt));
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader.biWidth, 640);
    FreeMediaType(mt);
  }
}

TEST(ParamChange, AudioChannelsAndRateAndBlocksTooSmall) {
  WAVEFORMATEX wfex{};
  wfex.nChannels = 2;
  wfex.nSamplesPerSec = 44100;
  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, &wfex, sizeof wfex);
  const auto record = Record(0x1 | 0x4, {6, 48000});
  ASSERT_TRUE(ApplyParamChange(record.data(), record.size(), &mt));
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels, 6);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 48000u);
  FreeMediaType(mt);

  // A video type whose block is shorter than its header is left alone.
  const BYTE shortBlock[16] = {};
  AM_MEDIA_TYPE small = MakeMediaType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, shortBlock, sizeof shortBlock);
  const auto size = Record(0x8, {1280, 720});
  EXPECT_FALSE(ApplyParamChange(size.data(), size.size(), &small));
  FreeMediaType(small);
}

}  // namespace
