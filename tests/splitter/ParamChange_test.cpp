/*
 * Checks how a parameter-change record rewrites the format block of a media type. Record
 * serialises flags and values as the side data carries them, Vih2 supplies a video type to start
 * from, and ApplyParamChange works on that type in place. The tests hold it to all or nothing: a
 * record that is short, or has one value out of range, returns false and leaves the old fields as
 * they were. Each test frees the type it made.
 */
#include "splitter/ParamChange.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/MediaTypeUtil.h"

namespace {

// Writes the flags and then the values, each as four bytes with the lowest first, so 1280 becomes
// 00 05 00 00. The number of values is not checked against the flags, which lets the tests build
// records that are too short.
std::vector<std::uint8_t> Record(std::uint32_t flags, std::vector<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(flags);
  for (std::uint32_t v : values) put(v);
  return out;
}

// The rectangles match the picture size and the aspect is 4:3, so a change that updates only some
// of the fields shows. The caller has to free the format block.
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
  // 0x8 announces width and height, 0x8000 a sample aspect after them. The picture aspect is the
  // size times the sample aspect: 1280 * 1 to 720 * 1, reduced by 80, gives 16:9.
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
    // Some of these records hold a complete width of 1280, so the old 640 shows that nothing is
    // written before the whole record has been read.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader.biWidth, 640);
    FreeMediaType(mt);
  }
}

// Values a crafted file can put into the side data that no picture or sound has: each is refused whole, so the
// type keeps its size and sound, and nothing becomes negative or wraps in the type's signed fields.
TEST(ParamChange, ValuesOutsideWhatADecoderTakesKeepTheOldType) {
  // audio selects the kind of type the record is applied to; flags and values go to Record
  // unchanged.
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::vector<std::uint32_t> values;
    bool audio;
  };
  // Each row has one bad value. 70000 channels would wrap to 4464 in the 16-bit field, and
  // 0x80000000 would turn negative in a LONG. The last row puts a valid rate next to 0 channels,
  // so applying the values one at a time would change the rate.
  const Case cases[] = {
      {"width above the signed range", 0x8, {0x80000000u, 720}, false},
      {"height above the signed range", 0x8, {1280, 0xFFFFFFFFu}, false},
      {"width 0", 0x8, {0, 720}, false},
      {"height 0", 0x8, {1280, 0}, false},
      {"a picture too large for the library", 0x8, {65536, 65536}, false},
      {"aspect term above the signed range", 0x8 | 0x8000, {1280, 720, 0x80000000u, 1}, false},
      {"aspect divisor above the signed range", 0x8 | 0x8000, {1280, 720, 1, 0xFFFFFFFFu}, false},
      {"no channels", 0x1, {0}, true},
      {"more channels than the field holds", 0x1, {70000}, true},
      {"more channels than any decoder opens", 0x1, {513}, true},
      {"rate 0", 0x4, {0}, true},
      {"rate above the signed range", 0x4, {0x80000000u}, true},
      {"a good rate beside bad channels", 0x1 | 0x4, {0, 48000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = Record(c.flags, c.values);
    if (c.audio) {
      // Stereo at 44100 appears in no row, so any value that gets through is seen.
      WAVEFORMATEX wfex{};
      wfex.nChannels = 2;
      wfex.nSamplesPerSec = 44100;
      AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, &wfex, sizeof wfex);
      EXPECT_FALSE(ApplyParamChange(record.data(), record.size(), &mt));
      EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels, 2);
      EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 44100u);
      FreeMediaType(mt);
    } else {
      AM_MEDIA_TYPE mt = Vih2(640, 480);
      EXPECT_FALSE(ApplyParamChange(record.data(), record.size(), &mt));
      const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
      EXPECT_EQ(vih2->bmiHeader.biWidth, 640);
      EXPECT_EQ(vih2->bmiHeader.biHeight, 480);
      // The rectangles and the aspect are checked along with the size, as a refused record must
      // not reach them either.
      EXPECT_EQ(vih2->rcSource.right, 640);
      EXPECT_EQ(vih2->dwPictAspectRatioX, 4u);
      FreeMediaType(mt);
    }
  }
}

// The largest values that are still real pictures and sounds pass, and the aspect of the largest terms is
// worked out without overflow.
TEST(ParamChange, TheLargestPlausibleValuesPass) {
  AM_MEDIA_TYPE mt = Vih2(640, 480);
  // 7680 times 0x7FFFFFFF is about 1.6e13, far beyond 32 bits. The equal aspect terms cancel out,
  // which leaves 7680:4320, or 16:9.
  const auto record = Record(0x8 | 0x8000, {7680, 4320, 0x7FFFFFFFu, 0x7FFFFFFFu});
  ASSERT_TRUE(ApplyParamChange(record.data(), record.size(), &mt));
  const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  EXPECT_EQ(vih2->bmiHeader.biWidth, 7680);
  EXPECT_EQ(vih2->bmiHeader.biHeight, 4320);
  EXPECT_EQ(vih2->dwPictAspectRatioX, 16u);
  EXPECT_EQ(vih2->dwPictAspectRatioY, 9u);
  FreeMediaType(mt);

  WAVEFORMATEX wfex{};
  AM_MEDIA_TYPE audio = MakeMediaType(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, &wfex, sizeof wfex);
  // 512 channels is the upper limit: the table above has 513 refused.
  const auto sound = Record(0x1 | 0x4, {512, 768000});
  ASSERT_TRUE(ApplyParamChange(sound.data(), sound.size(), &audio));
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat)->nChannels, 512);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat)->nSamplesPerSec, 768000u);
  FreeMediaType(audio);
}

TEST(ParamChange, AudioChannelsAndRateAndBlocksTooSmall) {
  WAVEFORMATEX wfex{};
  wfex.nChannels = 2;
  wfex.nSamplesPerSec = 44100;
  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, &wfex, sizeof wfex);
  // The channel count comes before the rate in the record, whatever the order of the fields in the
  // format block.
  const auto record = Record(0x1 | 0x4, {6, 48000});
  ASSERT_TRUE(ApplyParamChange(record.data(), record.size(), &mt));
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels, 6);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 48000u);
  FreeMediaType(mt);

  // A video type whose block is shorter than its header is left alone.
  const BYTE shortBlock[16] = {};
  // Sixteen bytes hold no more than rcSource, so storing a width in bmiHeader would write beyond
  // the block.
  AM_MEDIA_TYPE small = MakeMediaType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, shortBlock, sizeof shortBlock);
  // The record itself is complete and in range, so the refusal can only be due to the block.
  const auto size = Record(0x8, {1280, 720});
  EXPECT_FALSE(ApplyParamChange(size.data(), size.size(), &small));
  FreeMediaType(small);
}

}  // namespace
