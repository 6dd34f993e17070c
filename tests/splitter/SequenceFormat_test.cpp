#include "splitter/SequenceFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// An H.264 sequence set in start-code form from its bits (a string of '0' and '1', zero-padded to whole
// bytes), with the emulation-prevention bytes a stream carries.
std::vector<BYTE> AvcSpsFromBits(std::string bits) {
  while (bits.size() % 8 != 0) bits += '0';
  std::vector<BYTE> out = {0, 0, 0, 1, 0x67};
  int zeros = 0;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    const BYTE b = static_cast<BYTE>(std::stoi(bits.substr(i, 8), nullptr, 2));
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// A scaling list whose steps lie far outside what an encoder writes (-128 to 127), as a fuzzed file gave: the
// set is read without its sums overflowing, and refused where it ends too soon.
TEST(SequenceFormat, AScalingListOfHugeStepsIsReadWithoutOverflow) {
  const std::string hugeStep = std::string(31, '0') + "1" + std::string(30, '1') + "0";  // se(v) = 2^31 - 1
  const std::string bits = std::string("01100100") + "00000000" + "00011110" +  // high profile, level 3.0
                           "1" + "010" + "1" + "1" + "0" +  // set 0, 4:2:0, 8-bit samples, no bypass
                           "1" + "1" + hugeStep + hugeStep;  // a scaling matrix: its first list, two huge steps
  const std::vector<BYTE> sps = AvcSpsFromBits(bits);
  PictureFormat format;
  EXPECT_FALSE(ReadPictureFormat(AV_CODEC_ID_H264, sps.data(), sps.size(), &format));
}

}  // namespace
