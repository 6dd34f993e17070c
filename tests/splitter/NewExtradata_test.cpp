#include "splitter/NewExtradata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "include/SplitterMediaTypes.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/SplitterGuids.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A type whose block is `header` bytes of 0x5A (so that what is kept shows) and three bytes of old private data.
AM_MEDIA_TYPE OldType(const GUID& subtype, const GUID& format, std::size_t header) {
  const Bytes block(header + 3, 0x5A);
  return MakeMediaType(MEDIATYPE_Video, subtype, format, block.data(), block.size());
}

Bytes Block(const AM_MEDIA_TYPE& mt) { return Bytes(mt.pbFormat, mt.pbFormat + mt.cbFormat); }

TEST(NewExtradata, VideoSequenceHeadersAreMadeFromTheNewData) {
  const Bytes record = Cat({{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 7}, kSps, {1, 0, 4}, kPps});
  const Bytes startCodes = Cat({{0, 0, 0, 1}, kSps, {0, 0, 0, 1}, kPps});
  const Bytes lengthPrefixed = Cat({{0, 7}, kSps, {0, 4}, kPps});
  // The zero byte of the picture set's four-byte start code stays with the sequence set before it.
  const Bytes fromStartCodes = Cat({{0, 8}, kSps, {0}, {0, 4}, kPps});
  // A 64x64 sequence header with its extension, then a GOP header that is no part of it.
  const Bytes mpeg2Header = {0, 0, 1, 0xB3, 0x04, 0x00, 0x40, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  const Bytes mpeg2Extension = {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  const GUID h264 = FourccSubtype(MakeFourcc('H', '2', '6', '4'));
  const struct {
    const char* what;
    AVCodecID codec;
    GUID subtype;
    Bytes data, sequenceHeader;
    DWORD flags;  // the NAL length size, 0x5A5A5A5A when left as it was
  } rows[] = {
      {"record", AV_CODEC_ID_H264, MEDIASUBTYPE_AVC1, record, lengthPrefixed, 4},
      {"start codes for AVC1", AV_CODEC_ID_H264, MEDIASUBTYPE_AVC1, startCodes, fromStartCodes, 4},
      {"start codes for H264", AV_CODEC_ID_H264, h264, startCodes, startCodes, 0x5A5A5A5A},
      {"MPEG-2", AV_CODEC_ID_MPEG2VIDEO, MEDIASUBTYPE_MPEG2_VIDEO, Cat({mpeg2Header, mpeg2Extension, {0, 0, 1, 0xB8}}),
       Cat({mpeg2Header, mpeg2Extension}), 0x5A5A5A5A},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    AM_MEDIA_TYPE mt = OldType(r.subtype, FORMAT_MPEG2Video, sizeof(MPEG2VIDEOINFO));
    const Bytes old = Block(mt);
    ASSERT_TRUE(ApplyNewExtradata(r.codec, r.data.data(), r.data.size(), &mt));
    EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
    ASSERT_EQ(mt.cbFormat, std::max(sizeof(MPEG2VIDEOINFO), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + r.sequenceHeader.size()));
    const auto* mp2 = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    // The picture's description stays; only the sequence header and its length are new.
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + sizeof(VIDEOINFOHEADER2), mt.pbFormat));
    EXPECT_EQ(mp2->dwFlags, r.flags);
    ASSERT_EQ(mp2->cbSequenceHeader, r.sequenceHeader.size());
    EXPECT_EQ(Bytes(reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader),
                    reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader) + mp2->cbSequenceHeader),
              r.sequenceHeader);
    FreeMediaType(mt);
  }
}

TEST(NewExtradata, OtherFormatsCarryTheDataAfterTheirHeaderWithItsSize) {
  const struct {
    const char* what;
    AVCodecID codec;
    GUID format;
    std::size_t header;
    Bytes data, after;       // the new data, and what the block holds after the header
    std::size_t sizeField;   // offset of the header's size field (0 when it has none)
    std::size_t sizeBytes;   // 2 or 4
    DWORD size;
  } rows[] = {
      // VC-1 decoders want a zero byte in front of data that begins with a start code.
      {"VC-1 start code", AV_CODEC_ID_VC1, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), {0, 0, 1, 0x0F},
       {0, 0, 0, 1, 0x0F}, offsetof(VIDEOINFOHEADER2, bmiHeader), 4, 45},
      {"VC-1 record", AV_CODEC_ID_VC1, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), {0x24, 0x72, 0x01},
       {0x24, 0x72, 0x01, 0}, offsetof(VIDEOINFOHEADER2, bmiHeader), 4, 43},
      {"ASS", AV_CODEC_ID_ASS, SUBTITLE_INFO_FORMAT, sizeof(SubtitleInfoBlock), {'[', 'S', ']'}, {'[', 'S', ']'}, 0, 0, 0},
      {"VideoInfo", AV_CODEC_ID_MPEG4, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), {0, 0, 1, 0xB0, 1},
       {0, 0, 1, 0xB0, 1}, offsetof(VIDEOINFOHEADER, bmiHeader), 4, 45},
      {"VideoInfo2", AV_CODEC_ID_MPEG4, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), {0, 0, 1, 0xB0, 1},
       {0, 0, 1, 0xB0, 1}, offsetof(VIDEOINFOHEADER2, bmiHeader), 4, 45},
      {"WaveFormatEx", AV_CODEC_ID_AAC, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), {0x12, 0x10}, {0x12, 0x10},
       offsetof(WAVEFORMATEX, cbSize), 2, 2},
      {"WaveFormatExCodec", AV_CODEC_ID_AAC, FORMAT_WaveFormatExCodec, sizeof(WAVEFORMATEXCODEC), {0x12, 0x10},
       {0x12, 0x10}, offsetof(WAVEFORMATEXCODEC, wfex) + offsetof(WAVEFORMATEX, cbSize), 2, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    AM_MEDIA_TYPE mt = OldType(GUID_NULL, r.format, r.header);
    Bytes expected = Block(mt);
    expected.resize(r.header);
    expected.insert(expected.end(), r.after.begin(), r.after.end());
    if (r.sizeBytes) std::memcpy(expected.data() + r.sizeField, &r.size, r.sizeBytes);
    ASSERT_TRUE(ApplyNewExtradata(r.codec, r.data.data(), r.data.size(), &mt));
    EXPECT_EQ(mt.formattype, r.format);
    EXPECT_EQ(Block(mt), expected);
    FreeMediaType(mt);
  }
}

TEST(NewExtradata, VorbisTakesExactlyThreeLacedHeaders) {
  AM_MEDIA_TYPE mt = OldType(GUID_NULL, FORMAT_XiphFormat, sizeof(VORBISFORMAT2));
  const Bytes three = {2, 3, 1, 'a', 'b', 'c', 'd', 'e', 'f'};
  ASSERT_TRUE(ApplyNewExtradata(AV_CODEC_ID_VORBIS, three.data(), three.size(), &mt));
  ASSERT_EQ(mt.cbFormat, sizeof(VORBISFORMAT2) + 6);
  const auto* vf2 = reinterpret_cast<const VORBISFORMAT2*>(mt.pbFormat);
  EXPECT_EQ(vf2->Channels, 0x5A5A5A5Au);  // channels, rate and bits stay
  EXPECT_EQ(vf2->HeaderSize[0], 3u);
  EXPECT_EQ(vf2->HeaderSize[1], 1u);
  EXPECT_EQ(vf2->HeaderSize[2], 2u);
  EXPECT_EQ(Bytes(mt.pbFormat + sizeof(VORBISFORMAT2), mt.pbFormat + mt.cbFormat), Bytes(three.begin() + 3, three.end()));
  const Bytes two = {1, 3, 'a', 'b', 'c', 'd'};
  const Bytes before = Block(mt);
  EXPECT_FALSE(ApplyNewExtradata(AV_CODEC_ID_VORBIS, two.data(), two.size(), &mt));
  EXPECT_EQ(Block(mt), before);
  FreeMediaType(mt);
}

// The data comes from the file; a type that cannot carry it is left as it was.
TEST(NewExtradata, TypesThatCannotCarryTheDataStayAsTheyWere) {
  const Bytes data = {0, 0, 1, 0xB3, 1, 2, 3};
  const Bytes huge(70000, 1);
  const struct {
    const char* what;
    AVCodecID codec;
    GUID format;
    std::size_t header;
    const Bytes& data;
  } rows[] = {
      {"MPEG-2 in a block shorter than its header", AV_CODEC_ID_MPEG2VIDEO, FORMAT_MPEG2Video, 40, data},
      {"H.264 in a VideoInfo block", AV_CODEC_ID_H264, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), data},
      {"ASS without its information block", AV_CODEC_ID_ASS, SUBTITLE_INFO_FORMAT, 100, data},
      {"a format that carries no private data", AV_CODEC_ID_MPEG1VIDEO, FORMAT_MPEGVideo, 200, data},
      {"more than a wave header's size can say", AV_CODEC_ID_AAC, FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX), huge},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    AM_MEDIA_TYPE mt = OldType(GUID_NULL, r.format, r.header);
    const Bytes before = Block(mt);
    EXPECT_FALSE(ApplyNewExtradata(r.codec, r.data.data(), r.data.size(), &mt));
    EXPECT_EQ(mt.formattype, r.format);
    EXPECT_EQ(Block(mt), before);
    FreeMediaType(mt);
  }
}

}  // namespace
