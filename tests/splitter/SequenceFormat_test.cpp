#include "splitter/SequenceFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "MediaFixtures.h"

namespace {

// The size and sample aspect read from the private data of files real encoders wrote, against what the
// library's own decoding of the same streams reports: sizes that are no multiple of the coding block (so the
// cropping counts), non-square samples, a 4:4:4 profile with its extra fields, configuration records and
// start codes, and an MPEG-2 width that needs the sequence extension.
TEST(SequenceFormat, ReadsTheSizeAndSampleAspectEncodersDeclare) {
  std::string missing;
  for (const char* name : {"sar_h264.ts", "sar_h264.mkv", "sar_high.ts", "sar_hevc.ts", "sar_hevc.mkv",
                           "sar_mpeg2.ts", "wide_mpeg2.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    CProbedFile file(path);
    ASSERT_TRUE(file.ok());
    const AVCodecParameters* par = file.First(AVMEDIA_TYPE_VIDEO)->codecpar;
    ASSERT_GT(par->extradata_size, 0);
    PictureFormat format;
    ASSERT_TRUE(ReadPictureFormat(par->codec_id, par->extradata, static_cast<std::size_t>(par->extradata_size), &format));
    EXPECT_EQ(format.width, static_cast<std::uint32_t>(par->width));
    EXPECT_EQ(format.height, static_cast<std::uint32_t>(par->height));
    const AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{1, 1};
    EXPECT_EQ(static_cast<std::uint64_t>(format.aspectNum) * static_cast<std::uint64_t>(sar.den),
              static_cast<std::uint64_t>(format.aspectDen) * static_cast<std::uint64_t>(sar.num))
        << format.aspectNum << ":" << format.aspectDen << " against " << sar.num << ":" << sar.den;
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// Sets cut short anywhere are refused, never read past.
TEST(SequenceFormat, RefusesEveryCutOfARealSet) {
  std::string missing;
  for (const char* name : {"sar_h264.ts", "sar_hevc.mkv", "sar_mpeg2.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = FixtureForRow(name, &missing);
    if (path.empty()) continue;
    CProbedFile file(path);
    ASSERT_TRUE(file.ok());
    const AVCodecParameters* par = file.First(AVMEDIA_TYPE_VIDEO)->codecpar;
    const std::size_t size = static_cast<std::size_t>(par->extradata_size);
    PictureFormat whole;
    ASSERT_TRUE(ReadPictureFormat(par->codec_id, par->extradata, size, &whole));
    for (std::size_t cut = 0; cut < size; ++cut) {
      // On the heap at its exact size, so a read one past it shows.
      const std::vector<BYTE> part(par->extradata, par->extradata + cut);
      PictureFormat format;
      if (ReadPictureFormat(par->codec_id, part.data(), part.size(), &format)) {
        EXPECT_EQ(format.width, whole.width) << cut;  // only what follows the size and aspect may be missing
        EXPECT_EQ(format.aspectNum, whole.aspectNum) << cut;
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

}  // namespace
