// The media types each stream of small real files gets, checked field by field, and synthetic streams for
// codecs ffmpeg cannot write here.
#include "splitter/OrnFStreamInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "platform/base/Unicode.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/SplitterGuids.h"
#include "splitter/XiphLacing.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The array reference of length 5 accepts four-character literals alone (four letters plus the
// terminator), so a tag of the wrong length fails to compile instead of producing a wrong code.
constexpr DWORD Fcc(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }

// Views the format block of a media type as T without copying. The pointer aims into the type's
// own buffer, so it lasts no longer than the stream info that holds the type.
template <class T>
const T* Block(const AM_MEDIA_TYPE& mt) {
  // A block shorter than T gives null, which lets a test assert before it reads. For example, an
  // 88-byte VIDEOINFOHEADER asked for as the 112-byte VIDEOINFOHEADER2 gives null. A longer block
  // passes, since private data may follow the fixed part.
  return mt.cbFormat >= sizeof(T) ? reinterpret_cast<const T*>(mt.pbFormat) : nullptr;
}

// Keeps the order of the offered types, because the tests that compare whole lists check the order
// as well as the members.
std::vector<GUID> Subtypes(const CStreamInfo& info) {
  std::vector<GUID> out;
  for (const AM_MEDIA_TYPE& mt : info.mtypes) out.push_back(mt.subtype);
  return out;
}

// Serves the failure messages: a wrong count of types then shows which subtypes were offered, not
// just how many.
std::string Names(const std::vector<GUID>& subtypes) {
  std::string text;
  for (const GUID& g : subtypes) text += GuidToString(g) + " ";
  return text;
}

// The stream info of the first stream of a kind in a fixture file.
struct FixtureStream {
  // Stops at the first thing that is missing: a file that does not open leaves st null, and a
  // missing stream leaves info null and hr at E_UNEXPECTED. OPEN_STREAM_OF asserts in this same
  // order, so the message names the step that failed.
  FixtureStream(const std::string& path, AVMediaType type) : file(path) {
    if (!file.ok()) return;
    st = file.First(type);
    if (st == nullptr) return;
    const char* container = file.ctx()->iformat->name;
    // The demuxer's short names for the formats used here.
    std::string shortName = container;
    // A demuxer that serves several formats reports them all as one comma-separated name, while
    // the stream info is given a single short one. The comparison is with the exact list, so if
    // the library's list changes, the full list is passed on and this mapping has to follow.
    if (shortName == "matroska,webm") shortName = "matroska";
    if (shortName == "mov,mp4,m4a,3gp,3g2,mj2") shortName = "mp4";
    info = std::make_unique<COrnFStreamInfo>(file.ctx(), st, shortName.c_str(), hr);
  }
  // Declared first so that it is constructed before the body uses it and destroyed last. st points
  // into its context, and info was built from that context.
  CProbedFile file;
  AVStream* st = nullptr;
  // Starts as a failure so that a constructor that never ran cannot be taken for a success.
  HRESULT hr = E_UNEXPECTED;
  std::unique_ptr<COrnFStreamInfo> info;
};

// Skips only when ffmpeg lacks the fixture's encoder; a file that was made but does not open, or lacks the
// stream, fails.
#define OPEN_STREAM_OF(var, name, type)                                \
  ORN_REQUIRE_FIXTURE(var##Path, name);                                \
  FixtureStream var(var##Path, type);                                  \
  ASSERT_TRUE(var.file.ok()) << name << " does not open";              \
  ASSERT_NE(var.st, nullptr) << name << " has no stream of that kind"; \
  ASSERT_EQ(var.hr, S_OK)

// Checks what the compressed video types in these tests share whatever their format block: samples
// vary in size and depend on one another. The checks are EXPECTs, so one wrong field does not hide
// the others.
void ExpectVideoType(const AM_MEDIA_TYPE& mt, const GUID& subtype, const GUID& format) {
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, subtype) << GuidToString(mt.subtype);
  EXPECT_EQ(mt.formattype, format) << GuidToString(mt.formattype);
  EXPECT_FALSE(mt.bFixedSizeSamples);
  EXPECT_TRUE(mt.bTemporalCompression);
}

// Works on a VIDEOINFOHEADER2, which is also the first member of MPEG2VIDEOINFO, so both kinds of
// format block can be passed. The frame time is in units of 100 ns: 10,000,000 / 25 = 400,000. The
// height is expected to be positive, unlike that of the raw RGB types further down.
void ExpectCommonVideoHeader(const VIDEOINFOHEADER2& vih2, int width, int height) {
  EXPECT_EQ(vih2.rcSource.right, width);
  EXPECT_EQ(vih2.rcSource.bottom, height);
  EXPECT_EQ(vih2.rcTarget.right, width);
  EXPECT_EQ(vih2.AvgTimePerFrame, 400000);  // 25 frames per second
  EXPECT_EQ(vih2.bmiHeader.biWidth, width);
  EXPECT_EQ(vih2.bmiHeader.biHeight, height);
  EXPECT_EQ(vih2.bmiHeader.biPlanes, 1);
}

// Matroska stores H.264 with a configuration record instead of start codes, so one AVC1 type is
// enough here; the transport stream test below expects two.
TEST(OrnFStreamInfoTest, H264InMatroskaOffersAvc1WithLengthPrefixedSets) {
  OPEN_STREAM_OF(s, "h264.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  ExpectVideoType(mt, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(mt);
  ASSERT_NE(mp2, nullptr);
  ExpectCommonVideoHeader(mp2->hdr, 64, 64);
  EXPECT_EQ(mp2->hdr.bmiHeader.biCompression, Fcc("AVC1"));
  EXPECT_EQ(mp2->hdr.bmiHeader.biSize, 40u);
  EXPECT_EQ(mp2->hdr.dwPictAspectRatioX, 1u);
  EXPECT_EQ(mp2->hdr.dwPictAspectRatioY, 1u);
  // For AVC1 this field carries the size in bytes of the length put before each NAL unit in the
  // samples. It does not describe the sequence header below, where the lengths take 2 bytes.
  EXPECT_EQ(mp2->dwFlags, 4u);
  // The profile field is wider than a byte because the library adds flags to it. Constrained
  // Baseline, for instance, is 66 + 512 = 578, and 578 & 0xFF gives back 66.
  EXPECT_EQ(mp2->dwProfile, static_cast<DWORD>(s.st->codecpar->profile & 0xFF));
  EXPECT_EQ(mp2->dwLevel, static_cast<DWORD>(s.st->codecpar->level));
  const auto* seq = reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader);
  // Makes sure that the unit's first byte, read next at index 2, lies inside the sequence header.
  ASSERT_GT(mp2->cbSequenceHeader, 4u);
  EXPECT_EQ(seq[2] & 0x1F, 7);  // SPS after its 2-byte length
  // The sequence header starts at byte 132, inside the structure, whose full size is 136. A header
  // shorter than 4 bytes therefore still needs 136, while one of 30 bytes gives 132 + 30 = 162.
  // The assertion above means the second value applies here.
  EXPECT_EQ(mt.cbFormat, std::max<ULONG>(136, 132 + mp2->cbSequenceHeader));
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test; the rest of the description is left open.
  EXPECT_EQ(s.info->codecInfo.rfind("V: h264 ", 0), 0u);
}

// A transport stream carries start codes, so the stream is offered twice: first with its private
// data unchanged as H264, then with the same parameter sets rewritten behind 2-byte lengths as
// AVC1. The order is part of what is tested, since the types are listed by preference.
TEST(OrnFStreamInfoTest, H264InTransportStreamOffersH264ThenAvc1) {
  OPEN_STREAM_OF(s, "h264.ts", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 2u) << Names(Subtypes(*s.info));
  ExpectVideoType(s.info->mtypes[0], MEDIASUBTYPE_H264, FORMAT_MPEG2Video);
  ExpectVideoType(s.info->mtypes[1], MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
  const auto* h264 = Block<MPEG2VIDEOINFO>(s.info->mtypes[0]);
  const auto* avc1 = Block<MPEG2VIDEOINFO>(s.info->mtypes[1]);
  ASSERT_TRUE(h264 && avc1);
  EXPECT_EQ(h264->hdr.bmiHeader.biCompression, Fcc("H264"));
  EXPECT_EQ(h264->cbSequenceHeader, static_cast<DWORD>(s.st->codecpar->extradata_size));  // start codes as they are
  EXPECT_EQ(avc1->hdr.bmiHeader.biCompression, Fcc("AVC1"));
  EXPECT_EQ(avc1->dwFlags, 4u);
  // Two length-prefixed units, SPS then PPS, filling the sequence header exactly.
  const auto* seq = reinterpret_cast<const BYTE*>(avc1->dwSequenceHeader);
  ASSERT_GT(avc1->cbSequenceHeader, 4u);
  // The length is stored high byte first. It counts the unit alone, not its own two bytes, so the
  // next length field begins at 2 + sps.
  const std::size_t sps = seq[0] << 8 | seq[1];
  // Guards the reads below: the furthest one is index 2 + sps + 2 = sps + 4, which must lie inside
  // the sequence header.
  ASSERT_LT(sps + 4, avc1->cbSequenceHeader);
  EXPECT_EQ(seq[2] & 0x1F, 7);
  EXPECT_EQ(seq[2 + sps + 2] & 0x1F, 8);
  // Both units with their lengths must add up to the whole header. With an SPS of 24 bytes and a
  // PPS of 4 that would be 2 + 24 + 2 + 4 = 32; leftover bytes or a third unit would fail.
  EXPECT_EQ(2 + sps + 2 + (seq[2 + sps] << 8 | seq[2 + sps + 1]), avc1->cbSequenceHeader);
}

// The base view of a 3D disc offers both views first (subtype "AMVC": the second view's parameter sets after
// its own) at the profile and level of the second view's subset sequence parameter set, and from then on
// reports them as the stream's own, in its parameters and its description; its plain H.264 types keep the
// one-view profile for a decoder of one view. A second view with plain sets only changes no profile.
TEST(OrnFStreamInfoTest, TheBaseOfAStereoPairReportsTheProfileOfTheSecondViewsSubsetSet) {
  ORN_REQUIRE_FIXTURE(path, "h264.ts");
  struct Case {
    const char* label;
    std::vector<BYTE> secondView;  // its private data, start-code units
    int profile, level;            // what the pair then says; 0: the base's own
  };
  const std::vector<BYTE> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  // The low five bits of the byte after the start code give the unit type: 0x6F gives 15, a subset
  // set. The profile and level that the pair should report, 128 and 41, are written in decimal to
  // match the case table below.
  std::vector<BYTE> subset = {0, 0, 0, 1, 0x6F, 128, 0x00, 41, 0xF1, 0x80};  // Stereo High, level 4.1
  subset.insert(subset.end(), pps.begin(), pps.end());
  // Here 0x67 gives type 7, an ordinary set. Its 100 and 40 must not replace the base view's own
  // values, so the case expects 0 and 0, meaning unchanged.
  std::vector<BYTE> plain = {0, 0, 0, 1, 0x67, 100, 0x00, 40, 0xAC, 0xD9};  // High, level 4.0
  plain.insert(plain.end(), pps.begin(), pps.end());
  const Case cases[] = {{"a subset set", subset, 128, 41}, {"plain sets", plain, 0, 0}};
  for (const Case& c : cases) {
    // The file is opened again for each case because building the stream info writes to the base
    // stream's parameters. With a shared file, the profile set by the first case would look like
    // the stream's own in the second.
    CProbedFile file(path);
    ASSERT_TRUE(file.ok()) << c.label;
    AVStream* base = file.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(base, nullptr) << c.label;
    // Read before the stream info is built, for the same reason: afterwards the parameters may
    // already hold the second view's values.
    const int ownProfile = base->codecpar->profile;
    const int ownLevel = base->codecpar->level;
    const int profile = c.profile != 0 ? c.profile : ownProfile;
    const int level = c.level != 0 ? c.level : ownLevel;
    // The library's free function takes the address of the pointer, hence the lambda around it. It
    // releases the private data too, so that buffer must come from the library's allocator and not
    // from new or a vector.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> second(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    second->codec_type = AVMEDIA_TYPE_VIDEO;
    second->codec_id = AV_CODEC_ID_H264;
    // The zeroed padding is required by the library, whose bit readers may read past the end of
    // the data. The size stored below leaves the padding out.
    second->extradata = static_cast<uint8_t*>(av_mallocz(c.secondView.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    second->extradata_size = static_cast<int>(c.secondView.size());
    std::memcpy(second->extradata, c.secondView.data(), c.secondView.size());
    StreamMarks marks;
    // A borrowed pointer: second keeps ownership, and as it is declared before info it outlives
    // it.
    marks.mvcExtension = second.get();
    HRESULT hr = E_UNEXPECTED;
    const COrnFStreamInfo info(file.ctx(), base, "mpegts", hr, marks);
    ASSERT_EQ(hr, S_OK) << c.label;
    // The two-view type is added in front of the two types that a transport stream gets for plain
    // H.264, hence three. It is present in both cases, so the second view's mere presence brings
    // it in, while the profile depends on the kind of set.
    ASSERT_EQ(info.mtypes.size(), 3u) << c.label << ": " << Names(Subtypes(info));
    EXPECT_EQ(info.mtypes[0].subtype, MEDIASUBTYPE_AMVC) << c.label;
    EXPECT_EQ(info.mtypes[1].subtype, MEDIASUBTYPE_H264) << c.label;
    const auto* both = Block<MPEG2VIDEOINFO>(info.mtypes[0]);
    const auto* one = Block<MPEG2VIDEOINFO>(info.mtypes[1]);
    ASSERT_TRUE(both && one) << c.label;
    // The library keeps constraint flags above the profile byte; the types carry the byte.
    EXPECT_EQ(both->dwProfile, static_cast<DWORD>(profile & 0xFF)) << c.label;
    EXPECT_EQ(both->dwLevel, static_cast<DWORD>(level)) << c.label;
    // The plain type must keep the values read before construction, even though the parameters of
    // the stream itself have changed by now.
    EXPECT_EQ(one->dwProfile, static_cast<DWORD>(ownProfile & 0xFF)) << c.label;
    EXPECT_EQ(one->dwLevel, static_cast<DWORD>(ownLevel)) << c.label;
    // Checks the side effect on the stream: code that reads these parameters after construction
    // sees the pair's profile and level. In the plain case they equal the original values.
    EXPECT_EQ(base->codecpar->profile, profile) << c.label;
    EXPECT_EQ(base->codecpar->level, level) << c.label;
    if (c.profile == 128) {
      EXPECT_EQ(info.codecInfo.rfind("V: h264 stereo high L4.1, ", 0), 0u) << info.codecInfo;
    }
  }
}

// Unlike H.264, the private data is carried over byte for byte, without rewriting the parameter
// sets into length-prefixed units. The size is asserted first so that the comparison stays inside
// both buffers.
TEST(OrnFStreamInfoTest, HevcInMp4OffersHvc1WithItsNalLengthSize) {
  OPEN_STREAM_OF(s, "hevc.mp4", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  ExpectVideoType(mt, FourccSubtype(Fcc("HVC1")), FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(mt);
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->hdr.bmiHeader.biCompression, Fcc("HVC1"));
  EXPECT_EQ(mp2->dwFlags, 4u);
  ASSERT_EQ(mp2->cbSequenceHeader, static_cast<DWORD>(s.st->codecpar->extradata_size));
  EXPECT_EQ(std::memcmp(mp2->dwSequenceHeader, s.st->codecpar->extradata, mp2->cbSequenceHeader), 0);
}

TEST(OrnFStreamInfoTest, Mpeg4InAviWithSampleAspectGetsVideoInfo2) {
  OPEN_STREAM_OF(s, "mpeg4.avi", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  // Taken from the stream and not written out, because the tag depends on what the muxer stored;
  // the subtype and the bitmap compression must both follow it.
  const DWORD tag = s.st->codecpar->codec_tag;
  ExpectVideoType(mt, FourccSubtype(tag), FORMAT_VideoInfo2);
  const auto* vih2 = Block<VIDEOINFOHEADER2>(mt);
  ASSERT_NE(vih2, nullptr);
  ExpectCommonVideoHeader(*vih2, 128, 72);
  // The picture shape is the size times the sample aspect, reduced to lowest terms: 512 : 216
  // divided by 8 is 64 : 27.
  EXPECT_EQ(vih2->dwPictAspectRatioX, 64u);  // 128 x 4 : 72 x 3
  EXPECT_EQ(vih2->dwPictAspectRatioY, 27u);
  EXPECT_EQ(vih2->bmiHeader.biCompression, tag);
  // The private data follows the bitmap header directly and is counted in its size, so a reader
  // finds it from biSize alone. The same bytes are added to the 112 of the whole VIDEOINFOHEADER2
  // in the next check.
  EXPECT_EQ(vih2->bmiHeader.biSize, 40u + s.st->codecpar->extradata_size);
  EXPECT_EQ(mt.cbFormat, 112u + s.st->codecpar->extradata_size);
  // Each row is rounded up to whole 32-bit words. At 24 bits: (3072 + 31) / 32 = 96 words, so 384
  // bytes a row and 27,648 for 72 rows.
  EXPECT_EQ(vih2->bmiHeader.biSizeImage, (vih2->bmiHeader.biBitCount * 128u + 31) / 32 * 4 * 72);
}

// The same codec gets VideoInfo2 from the AVI fixture above. Here its private data belongs in the
// sequence header field and not behind the bitmap header.
TEST(OrnFStreamInfoTest, Mpeg4InMp4UsesMpeg2VideoInfoWithItsHeaders) {
  OPEN_STREAM_OF(s, "mpeg4.mp4", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], FourccSubtype(s.st->codecpar->codec_tag), FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(s.info->mtypes[0]);
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->cbSequenceHeader, static_cast<DWORD>(s.st->codecpar->extradata_size));
}

TEST(OrnFStreamInfoTest, Mpeg2InProgramStreamCarriesItsSequenceHeader) {
  OPEN_STREAM_OF(s, "mpeg2.mpg", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(s.info->mtypes[0]);
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->hdr.bmiHeader.biCompression, 0u);
  // The sequence header without matrices takes 12 bytes and its extension 10. Each begins with a
  // 4-byte start code whose last byte tells them apart, which puts those bytes at 3 and at 12 + 3
  // = 15.
  EXPECT_EQ(mp2->cbSequenceHeader, 22u);  // header and extension
  const auto* seq = reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader);
  EXPECT_EQ(seq[3], 0xB3);
  EXPECT_EQ(seq[15], 0xB5);
}

TEST(OrnFStreamInfoTest, Vp9InWebmEndsWithTheVpcCRecord) {
  OPEN_STREAM_OF(s, "vp9.webm", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  ExpectVideoType(mt, FourccSubtype(Fcc("VP90")), FORMAT_VideoInfo2);
  // The 112 bytes of VIDEOINFOHEADER2 plus a record of 16. Because this is asserted, the block
  // read next cannot be null and the record's bytes can be indexed directly.
  ASSERT_EQ(mt.cbFormat, 128u);
  const auto* vih2 = Block<VIDEOINFOHEADER2>(mt);
  // The record counts as data behind the bitmap header: 40 + 16.
  EXPECT_EQ(vih2->bmiHeader.biSize, 56u);
  EXPECT_EQ(vih2->bmiHeader.biCompression, Fcc("VP90"));
  const BYTE* rec = mt.pbFormat + 112;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 4), "vpcC");
  EXPECT_EQ(rec[4], 1);
  EXPECT_EQ(rec[8], 0);                                   // profile 0
  // The record tells apart two 4:2:0 layouts by where the chroma samples lie, and what the encoder
  // wrote may differ, so the expected value is taken from the stream.
  const int chroma = s.st->codecpar->chroma_location == AVCHROMA_LOC_LEFT ? 0 : 1;  // 4:2:0
  // One byte packs three fields: the bit depth in the upper four bits, the chroma layout in the
  // next three and the range flag in the lowest. Layout 1 gives 128 + 2 = 130, layout 0 gives 128.
  EXPECT_EQ(rec[10], 8 << 4 | chroma << 1);               // 8 bits, limited range
  // The last two bytes hold the length of further setup data, which is zero for VP9, so the record
  // ends here.
  EXPECT_EQ(rec[14], 0);
  EXPECT_EQ(rec[15], 0);
}

// This stream gets the older VIDEOINFOHEADER, which has no aspect ratio fields. That is why the
// common header helper is not used and the size starts from 88 instead of 112.
TEST(OrnFStreamInfoTest, Av1FallsBackToItsRiffTag) {
  OPEN_STREAM_OF(s, "av1.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], FourccSubtype(Fcc("AV01")), FORMAT_VideoInfo);
  const auto* vih = Block<VIDEOINFOHEADER>(s.info->mtypes[0]);
  ASSERT_NE(vih, nullptr);
  EXPECT_EQ(vih->bmiHeader.biCompression, Fcc("AV01"));
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(s.info->mtypes[0].cbFormat, 88u + s.st->codecpar->extradata_size);
}

// Shared by all wave-like types. The tag is compared just for FORMAT_WaveFormatEx; the Vorbis
// formats have no such field, so their callers pass 0. A failed ASSERT in here leaves this helper
// but not the calling test.
void ExpectWave(const AM_MEDIA_TYPE& mt, const GUID& subtype, const GUID& format, WORD tag) {
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(mt.subtype, subtype) << GuidToString(mt.subtype);
  EXPECT_EQ(mt.formattype, format) << GuidToString(mt.formattype);
  EXPECT_EQ(mt.lSampleSize, 256000u);
  if (format != FORMAT_WaveFormatEx) return;
  const auto* wfe = Block<WAVEFORMATEX>(mt);
  ASSERT_NE(wfe, nullptr);
  EXPECT_EQ(wfe->wFormatTag, tag);
  // Nothing may follow the private data that cbSize announces: the block is 18 bytes plus cbSize,
  // so 18 when there is none.
  EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX) + wfe->cbSize);
}

// The last type of every audio stream: the library codec id, then the wave header and the private data.
void ExpectGenericAudio(const AM_MEDIA_TYPE& mt, const AVCodecParameters* par) {
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(mt.subtype, SUBTYPE_CODEC_AUDIO);
  EXPECT_EQ(mt.formattype, FORMAT_WaveFormatExCodec);
  const auto* codec = Block<WAVEFORMATEXCODEC>(mt);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->nCodecId, par->codec_id);
  EXPECT_EQ(codec->wfex.nChannels, par->ch_layout.nb_channels);
  EXPECT_EQ(codec->wfex.nSamplesPerSec, static_cast<DWORD>(par->sample_rate));
  EXPECT_EQ(codec->wfex.cbSize, par->extradata_size);
  // The fixed part takes 24 bytes and the private data follows at once, so 5 bytes of it would
  // give 29. Asserted because the comparison below reads that far.
  ASSERT_EQ(mt.cbFormat, 24u + par->extradata_size);
  // Without private data the library's pointer may be null, which must not be passed to memcmp
  // even with a length of zero.
  if (par->extradata_size) {
    EXPECT_EQ(std::memcmp(mt.pbFormat + 24, par->extradata, par->extradata_size), 0);
  }
}

// One stream is offered under three labels, and the list must keep this order. Both wave types
// carry the same kind of header, so the subtype and the tag are what tell them apart.
TEST(OrnFStreamInfoTest, AacInMp4OffersAdtsThenAacThenGeneric) {
  OPEN_STREAM_OF(s, "aac.mp4", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_AAC_ADTS, FORMAT_WaveFormatEx, 0x4441);
  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, 0xFF);
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
  const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[1]);
  EXPECT_EQ(wfe->nChannels, 1);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
  // Compressed audio has no fixed sample frame, so the block size is 1 and the bits per sample are
  // 0, in contrast to the PCM tests below.
  EXPECT_EQ(wfe->nBlockAlign, 1);
  EXPECT_EQ(wfe->wBitsPerSample, 0);
  EXPECT_EQ(wfe->cbSize, s.st->codecpar->extradata_size);  // the AudioSpecificConfig follows
  // The private data starts right after the 18 bytes of WAVEFORMATEX.
  EXPECT_EQ(std::memcmp(s.info->mtypes[1].pbFormat + 18, s.st->codecpar->extradata, wfe->cbSize), 0);
}

TEST(OrnFStreamInfoTest, AacInTransportStreamOffersABareAdtsHeaderFirst) {
  OPEN_STREAM_OF(s, "aac.ts", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_AAC_ADTS, FORMAT_WaveFormatEx, 0x4441);
  // Whether private data exists depends on what probing derived from the stream, so the bare
  // 18-byte size is expected just when there is none. ExpectWave has already checked the size
  // against cbSize either way.
  if (s.st->codecpar->extradata_size == 0) {
    EXPECT_EQ(s.info->mtypes[0].cbFormat, 18u);
  }
  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, 0xFF);
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
}

TEST(OrnFStreamInfoTest, Ac3InMatroskaOffersDolbyThenGeneric) {
  OPEN_STREAM_OF(s, "ac3.mkv", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 2u);
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, 0x2000);
  const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[0]);
  // For a compressed stream with a known bit rate, this is that rate in bytes: 12,000.
  EXPECT_EQ(wfe->nAvgBytesPerSec, 96000u / 8);
  ExpectGenericAudio(s.info->mtypes[1], s.st->codecpar);
  // Compared in full, so a change to the name, the language or the order and units of the
  // technical details shows here. Other tests check just the beginning of a description.
  EXPECT_EQ(s.info->codecInfo, "A: Main [ger] (ac3, 48000 Hz, mono, 96 kb/s)");
}

TEST(OrnFStreamInfoTest, FlacOffersFramedThenFlacThenGeneric) {
  OPEN_STREAM_OF(s, "flac.flac", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u);
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_FLAC_FRAMED, FORMAT_WaveFormatEx, 0xF1AC);
  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_FLAC, FORMAT_WaveFormatEx, 0xF1AC);
  const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[1]);
  EXPECT_EQ(wfe->nBlockAlign, 1);
  EXPECT_EQ(wfe->wBitsPerSample, 16);
  // The rate of the decoded audio, 96,000 bytes a second, worked out from channels, bits and
  // sample rate. The AC-3 test above expects the compressed rate instead.
  EXPECT_EQ(wfe->nAvgBytesPerSec, 1u * 16 * 48000 / 8);
  EXPECT_EQ(wfe->cbSize, 34);  // the STREAMINFO block
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
}

TEST(OrnFStreamInfoTest, OpusOffersItsFourccWithOpusHead) {
  OPEN_STREAM_OF(s, "opus.ogg", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 2u);
  // The tag is read back from the type itself, so this test fixes no value for it. What ExpectWave
  // then checks is the subtype, the format and the size.
  const WORD tag = static_cast<WORD>(Block<WAVEFORMATEX>(s.info->mtypes[0])->wFormatTag);
  ExpectWave(s.info->mtypes[0], FourccSubtype(Fcc("OPUS")), FORMAT_WaveFormatEx, tag);
  EXPECT_EQ(Block<WAVEFORMATEX>(s.info->mtypes[0])->cbSize, s.st->codecpar->extradata_size);  // OpusHead
  ExpectGenericAudio(s.info->mtypes[1], s.st->codecpar);
}

TEST(OrnFStreamInfoTest, Pcm16StereoHasAPlainWaveHeader) {
  OPEN_STREAM_OF(s, "pcm16.wav", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 2u);
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1);
  const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[0]);
  // No private data and no extension: a plain header is enough for two channels of 16 bits. One
  // sample frame is 2 x 16 / 8 = 4 bytes, and 48,000 of them a second make 192,000.
  EXPECT_EQ(s.info->mtypes[0].cbFormat, 18u);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->wBitsPerSample, 16);
  EXPECT_EQ(wfe->nBlockAlign, 4);
  EXPECT_EQ(wfe->nAvgBytesPerSec, 192000u);
}

TEST(OrnFStreamInfoTest, Pcm24At96kHzHasAnExtensibleHeader) {
  OPEN_STREAM_OF(s, "pcm24.wav", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 2u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
  // The 18 bytes of WAVEFORMATEX plus the 22 of the extension that cbSize announces. A sample
  // frame is 2 x 24 / 8 = 6 bytes, and 96,000 x 6 = 576,000.
  ASSERT_EQ(mt.cbFormat, 40u);
  const auto* wfex = Block<WAVEFORMATEXTENSIBLE>(mt);
  EXPECT_EQ(wfex->Format.wFormatTag, 0xFFFE);
  EXPECT_EQ(wfex->Format.cbSize, 22);
  EXPECT_EQ(wfex->Format.nSamplesPerSec, 96000u);
  EXPECT_EQ(wfex->Format.wBitsPerSample, 24);
  EXPECT_EQ(wfex->Format.nBlockAlign, 6);
  EXPECT_EQ(wfex->Format.nAvgBytesPerSec, 576000u);
  EXPECT_EQ(wfex->Samples.wValidBitsPerSample, 24);
  // Front left (1) and front right (2) combined. In this header the tag merely says "extensible",
  // so the real format is the SubFormat, which must agree with the media type's subtype.
  EXPECT_EQ(wfex->dwChannelMask, 3u);
  EXPECT_EQ(wfex->SubFormat, MEDIASUBTYPE_PCM);
}

TEST(OrnFStreamInfoTest, VorbisInMatroskaOffersXiphThenVorbisInfo) {
  OPEN_STREAM_OF(s, "vorbis.mkv", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  const AM_MEDIA_TYPE& xiph = s.info->mtypes[0];
  ExpectWave(xiph, MEDIASUBTYPE_Vorbis2, FORMAT_XiphFormat, 0);
  const auto* vf2 = Block<VORBISFORMAT2>(xiph);
  ASSERT_NE(vf2, nullptr);
  EXPECT_EQ(vf2->Channels, 1u);
  EXPECT_EQ(vf2->SamplesPerSec, 48000u);
  std::vector<XiphPacket> headers;
  // The expected headers come from splitting the stream's own private data, so the test does not
  // depend on sizes the encoder chose. The packets point into that data and hold no copies.
  ASSERT_TRUE(SplitXiphLacing(s.st->codecpar->extradata, s.st->codecpar->extradata_size, &headers));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vf2->HeaderSize[i], headers[i].size);
  // The three headers are joined without the lacing bytes, because their sizes already stand in
  // HeaderSize. The asserted total covers the comparison of the first header below.
  ASSERT_EQ(xiph.cbFormat, 24u + headers[0].size + headers[1].size + headers[2].size);
  EXPECT_EQ(std::memcmp(xiph.pbFormat + 24, headers[0].data, headers[0].size), 0);

  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_Vorbis, FORMAT_VorbisInfo, 0);
  const auto* vf = Block<VORBISFORMAT>(s.info->mtypes[1]);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->nChannels, 1u);
  EXPECT_EQ(vf->nMinBitsPerSec, -1);
  EXPECT_EQ(vf->nMaxBitsPerSec, -1);
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
}

TEST(OrnFStreamInfoTest, SubRipCarriesLanguageAndNameButNoPrivateData) {
  OPEN_STREAM_OF(s, "srt.mkv", AVMEDIA_TYPE_SUBTITLE);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  EXPECT_EQ(mt.majortype, SUBTITLE_MAJOR_TYPE);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_UTF8);
  EXPECT_EQ(mt.formattype, SUBTITLE_INFO_FORMAT);
  // The whole block is fixed: a 4-byte offset, 4 characters of language and 256 UTF-16 units of
  // name, 4 + 4 + 512 = 520. Being exactly that long, it carries no private data; dwOffset still
  // points to where such data would start.
  ASSERT_EQ(mt.cbFormat, 520u);
  const auto* info = Block<SubtitleInfoBlock>(mt);
  EXPECT_EQ(info->dwOffset, 520u);
  EXPECT_STREQ(info->IsoLang, "eng");
  EXPECT_EQ(Utf16ToUtf8(info->TrackName), "Dialogue");
}

TEST(OrnFStreamInfoTest, AssCarriesItsScriptHeader) {
  OPEN_STREAM_OF(s, "ass.mkv", AVMEDIA_TYPE_SUBTITLE);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_ASS);
  const int header = s.st->codecpar->extradata_size;
  ASSERT_GT(header, 0);
  ASSERT_EQ(mt.cbFormat, 520u + header);  // the script header follows the block
  // "und" is the standard code for an undetermined language, so the field holds a valid code even
  // when the stream names none.
  EXPECT_STREQ(Block<SubtitleInfoBlock>(mt)->IsoLang, "und");
  EXPECT_EQ(std::memcmp(mt.pbFormat + 520, s.st->codecpar->extradata, header), 0);
}

// Streams on a bare context for what ffmpeg cannot write here.
class CSynthetic {
 public:
  // The context has no demuxer, so there is no format name to read from it; each test passes the
  // container name to Build instead. The first stream, created here, is the one described.
  explicit CSynthetic(AVMediaType type, AVCodecID id) : m_ctx(avformat_alloc_context()) {
    m_st = avformat_new_stream(m_ctx, nullptr);
    m_st->codecpar->codec_type = type;
    m_st->codecpar->codec_id = id;
  }
  // Frees the streams with the context, along with their parameters and private data. Pointers
  // from par(), st() and AddVideo() are invalid afterwards.
  ~CSynthetic() { avformat_free_context(m_ctx); }
  AVCodecParameters* par() { return m_st->codecpar; }
  AVStream* st() { return m_st; }
  AVFormatContext* ctx() { return m_ctx; }
  void SetExtradata(const std::vector<BYTE>& bytes) {
    // Must come from the library's allocator, because the library frees it with the context, and
    // needs the zeroed padding the library requires behind private data.
    par()->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par()->extradata, bytes.data(), bytes.size());
    par()->extradata_size = static_cast<int>(bytes.size());
  }
  // Adds a second stream next to the one being described. The DVD subtitle test uses it because
  // subtitles bring no picture size of their own.
  AVStream* AddVideo(int w, int h) {
    AVStream* v = avformat_new_stream(m_ctx, nullptr);
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->width = w;
    v->codecpar->height = h;
    return v;
  }
  // Returns an object even when *hr reports a failure, so a test can also check that a refused
  // stream offers no types. Values set through par() must be in place before the call, as the
  // constructor reads them.
  std::unique_ptr<COrnFStreamInfo> Build(const char* container, HRESULT* hr) {
    return std::make_unique<COrnFStreamInfo>(m_ctx, m_st, container, *hr);
  }

 private:
  AVFormatContext* m_ctx;
  AVStream* m_st;
};

TEST(OrnFStreamInfoTest, DtsHdOffersDtsHdThenDtsThenGeneric) {
  // The codec id is the same for both, so the profile alone decides whether the DTS-HD subtype is
  // put in front. Without it the list starts at plain DTS, and the tag checked below is 0x2001 in
  // either case.
  for (int profile : {FF_PROFILE_DTS_HD_MA, FF_PROFILE_DTS}) {
    CSynthetic s(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS);
    s.par()->sample_rate = 48000;
    av_channel_layout_default(&s.par()->ch_layout, 6);
    s.par()->profile = profile;
    s.par()->bit_rate = 1536000;
    HRESULT hr = E_FAIL;
    auto info = s.Build("mpegts", &hr);
    ASSERT_EQ(hr, S_OK);
    const std::vector<GUID> expected = profile == FF_PROFILE_DTS_HD_MA
                                           ? std::vector<GUID>{MEDIASUBTYPE_DTS_HD, MEDIASUBTYPE_WAVE_DTS, SUBTYPE_CODEC_AUDIO}
                                           : std::vector<GUID>{MEDIASUBTYPE_WAVE_DTS, SUBTYPE_CODEC_AUDIO};
    EXPECT_EQ(Subtypes(*info), expected) << profile;
    EXPECT_EQ(Block<WAVEFORMATEX>(info->mtypes[0])->wFormatTag, 0x2001);
  }
}

TEST(OrnFStreamInfoTest, AudioWithoutChannelsOrRateIsRefusedUnlessAacWithABitRate) {
  CSynthetic mp3(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3);
  // Starts as a success on purpose: the constructor itself has to write the failure for the next
  // check to pass.
  HRESULT hr = S_OK;
  auto info = mp3.Build("mp3", &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(info->mtypes.empty());

  CSynthetic aac(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
  // The bit rate is the one thing this stream declares. With it, AAC is accepted and filled in as
  // stereo at 48,000 Hz, while the MP3 stream above, with nothing declared, is refused.
  aac.par()->bit_rate = 128000;
  info = aac.Build("mpegts", &hr);
  ASSERT_EQ(hr, S_OK);
  // Index 1 is the raw AAC type, after the ADTS one.
  const auto* wfe = Block<WAVEFORMATEX>(info->mtypes[1]);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
}

TEST(OrnFStreamInfoTest, DvdSubtitlesInAProgramStreamOfferExactlyVobSubAndSubPicture) {
  CSynthetic s(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE);
  // The subtitle stream has no size, so the 720x480 in the index text and in the picture type
  // below can come from this stream alone.
  s.AddVideo(720, 480);
  HRESULT hr = E_FAIL;
  auto info = s.Build("mpeg", &hr);
  ASSERT_EQ(hr, S_OK);
  // Unlike the audio streams, this one gets no generic library type at the end, so the count is
  // checked exactly.
  ASSERT_EQ(info->mtypes.size(), 2u);
  const AM_MEDIA_TYPE& vobsub = info->mtypes[0];
  EXPECT_EQ(vobsub.subtype, MEDIASUBTYPE_VOBSUB);
  // The text follows the fixed 520-byte block. It is built from the remaining length and not up to
  // a terminator, so a stray zero byte at the end would make the comparison fail. As the stream
  // has no private data, the palette is a default of 16 colours.
  const std::string index(reinterpret_cast<const char*>(vobsub.pbFormat) + 520, vobsub.cbFormat - 520);
  EXPECT_EQ(index,
            "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\npalette: 000000,e0e0e0,808080,202020,"
            "3333fa,1111bb,fa3333,bb1111,33fa33,11bb11,fafa33,bbbb11,fa33fa,bb11bb,33fafa,11bbbb\n");
  const AM_MEDIA_TYPE& picture = info->mtypes[1];
  EXPECT_EQ(picture.majortype, MEDIATYPE_Video);
  EXPECT_EQ(picture.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
  EXPECT_EQ(picture.formattype, FORMAT_MPEG2Video);
  // With an empty sequence header 132 + 0 would be too small, so the block keeps the full size of
  // the structure.
  ASSERT_EQ(picture.cbFormat, 136u);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(picture);
  EXPECT_EQ(mp2->hdr.bmiHeader.biWidth, 720);
  EXPECT_EQ(mp2->hdr.bmiHeader.biHeight, 480);
  EXPECT_EQ(mp2->cbSequenceHeader, 0u);
}

TEST(OrnFStreamInfoTest, LongTrackNamesKeepTheirTerminator) {
  CSynthetic s(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE);
  // Longer than the 256 units of the name field. 255 letters may stay, and the last unit, index
  // 255, must hold the terminator.
  av_dict_set(&s.st()->metadata, "title", std::string(300, 'n').c_str(), 0);
  av_dict_set(&s.st()->metadata, "language", "fre", 0);
  HRESULT hr = E_FAIL;
  auto info = s.Build("matroska", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(info->mtypes.size(), 1u);
  EXPECT_EQ(info->mtypes[0].subtype, MEDIASUBTYPE_HDMVSUB);
  const auto* block = Block<SubtitleInfoBlock>(info->mtypes[0]);
  EXPECT_STREQ(block->IsoLang, "fre");
  EXPECT_EQ(Utf16ToUtf8(block->TrackName), std::string(255, 'n'));
  EXPECT_EQ(block->TrackName[255], 0);

  CSynthetic teletext(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT);
  // hr still holds the success from above, so the failure checked next must come from this call.
  teletext.Build("mpegts", &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(OrnFStreamInfoTest, RawBgraVideoOffersArgbRgbAndTheLibraryFormat) {
  CSynthetic s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_RAWVIDEO);
  s.par()->width = 32;
  s.par()->height = 16;
  s.par()->format = AV_PIX_FMT_BGRA;
  s.par()->codec_tag = Fcc("BGRA");
  HRESULT hr = E_FAIL;
  auto info = s.Build("avi", &hr);
  ASSERT_EQ(hr, S_OK);
  // The type with alpha comes first, then the one without, then the library's own raw type. The
  // last one is for a reader that takes the pixel format directly, so it carries that value behind
  // the header.
  ASSERT_EQ(Subtypes(*info), (std::vector<GUID>{MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, SUBTYPE_RAW_VIDEO}));
  const auto* vih = Block<VIDEOINFOHEADER>(info->mtypes[1]);
  EXPECT_EQ(vih->bmiHeader.biHeight, -16);  // top-down
  EXPECT_EQ(vih->bmiHeader.biBitCount, 32);
  // 32 pixels of 4 bytes in 16 rows make 2048. The size stays positive although the height above
  // is negative.
  EXPECT_EQ(vih->bmiHeader.biSizeImage, 32u * 4 * 16);
  const AM_MEDIA_TYPE& raw = info->mtypes[2];
  // The 88 bytes of VIDEOINFOHEADER plus 4 for the pixel format. The bitmap header counts those 4
  // as well, which makes its size 44.
  ASSERT_EQ(raw.cbFormat, 92u);
  std::int32_t format = 0;
  // Copied out and not read through a cast pointer, since these bytes are not declared as an
  // integer object.
  std::memcpy(&format, raw.pbFormat + 88, 4);
  EXPECT_EQ(format, AV_PIX_FMT_BGRA);
  EXPECT_EQ(Block<VIDEOINFOHEADER>(raw)->bmiHeader.biSize, 44u);

  // Width and height stay zero here, and a video stream without a picture size is refused.
  CSynthetic sizeless(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  sizeless.Build("matroska", &hr);
  EXPECT_EQ(hr, E_FAIL);
}

// Width, height and bit depth come from the file (an AVI header may declare 65535 bits per pixel): the image
// size is what the picture holds when that fits the 32-bit field, else 0 ("not given"), never a wrapped or
// overflowed product.
TEST(OrnFStreamInfoTest, ImageSizeOfDeclaredDimensionsIsCheckedNotOverflowed) {
  // The first row: 90 x 24 = 2160 bits need 68 words, so 272 bytes a row. In the 1-bit row, 8
  // pixels still take one 4-byte word, and 4 x 1,073,741,823 = 4,294,967,292; one more row of
  // pixels would pass the 32-bit limit. For 32 bits at INT_MAX, a single row is already too large.
  const struct {
    int bits, width, height;
    HRESULT built;
    DWORD imageSize;
  } cases[] = {
      {24, 90, 60, S_OK, 272 * 60},  // rows padded to whole 32-bit words
      {65535, 65535, 65535, S_OK, 0},
      {65535, INT_MAX, INT_MAX, S_OK, 0},
      {32, INT_MAX, 2, S_OK, 0},
      {1, 8, 1073741823, S_OK, 4294967292u},  // the largest that fits is kept whole
      {24, 90, INT_MIN, E_FAIL, 0},  // a picture of no positive height is refused before any size
  };
  for (const auto& c : cases) {
    // The loop runs the same checks for each row, so the trace is what tells which dimensions
    // failed.
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + "x" + std::to_string(c.height));
    CSynthetic s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4);
    s.par()->width = c.width;
    s.par()->height = c.height;
    s.par()->bits_per_coded_sample = c.bits;
    s.par()->codec_tag = Fcc("XVID");
    HRESULT hr = E_UNEXPECTED;
    auto info = s.Build("avi", &hr);
    ASSERT_EQ(hr, c.built);
    // A refused stream has no type to inspect, so the image size in its table row is not used.
    if (hr != S_OK) continue;
    ASSERT_FALSE(info->mtypes.empty());
    const auto* vih = Block<VIDEOINFOHEADER>(info->mtypes.front());
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, c.imageSize);
  }
}

TEST(OrnFStreamInfoTest, Vc1StartCodePrivateDataGetsAZeroByteAndTheExtraTypes) {
  CSynthetic s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1);
  s.par()->width = 64;
  s.par()->height = 64;
  s.par()->codec_tag = Fcc("WVC1");
  // Begins with a start code, which calls for a zero byte in front. The 6 bytes become 7, and the
  // 1 of the start code moves from 112 + 2 to 112 + 3 = 115, as checked below.
  s.SetExtradata({0, 0, 1, 0x0F, 0xCB, 0x80});
  HRESULT hr = E_FAIL;
  auto info = s.Build("matroska", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(Subtypes(*info), (std::vector<GUID>{MEDIASUBTYPE_WVC1_CYBERLINK, MEDIASUBTYPE_WVC1_ARCSOFT,
                                                FourccSubtype(Fcc("WVC1"))}));
  // The two extra subtypes come before the one named by the tag, so the main type is the last.
  const AM_MEDIA_TYPE& mt = info->mtypes[2];
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
  ASSERT_EQ(mt.cbFormat, 112u + 7);
  EXPECT_EQ(mt.pbFormat[112], 0);
  EXPECT_EQ(mt.pbFormat[115], 1);
}

TEST(OrnFStreamInfoTest, OtherMediaTypesAreRefused) {
  CSynthetic s(AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF);
  // Starts as a success so that the refusal must be written by the constructor.
  HRESULT hr = S_OK;
  auto info = s.Build("matroska", &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(info->mtypes.empty());
}

// Every row of the codec tables, with the values written out here rather than read from the splitter's own
// constants, so that a wrong row or a wrong constant shows. A row's subtype may be an extra type before the
// main one (FLAC, E-AC-3, TrueHD, Blu-ray LPCM): it must be offered somewhere, with the row's tag.
constexpr int kKeepTag = -1;

// One expected row: the subtype that must appear somewhere in the list, and the wave tag that goes
// with it, or kKeepTag when this test leaves the tag unchecked.
struct AudioRow {
  AVCodecID codec;
  GUID subtype;
  // An int so that -1 can stand for "not checked". Some rows hold values wider than the 16-bit
  // wave tag, and just the low half of those is compared: 0xE923AABF becomes 0xAABF.
  int tag;
};

// Builds a subtype straight from four letters, which keeps the table rows short. Letter case and
// trailing spaces matter, as in "alac" and "MLP ".
GUID Fourcc(const char (&s)[5]) { return FourccSubtype(Fcc(s)); }

TEST(OrnFStreamInfoTest, EveryAudioTableRowOffersItsSubtypeAndTag) {
  const AudioRow rows[] = {
      {AV_CODEC_ID_AC3, MakeGuid("E06D802C-DB46-11CF-B4D1-00805F6CBBEA"), 0x2000},
      {AV_CODEC_ID_AAC, FourccSubtype(0xFF), 0xFF},
      {AV_CODEC_ID_AAC_LATM, FourccSubtype(0x1FF), 0x1FF},
      {AV_CODEC_ID_DTS, FourccSubtype(0x2001), kKeepTag},
      {AV_CODEC_ID_EAC3, MakeGuid("A7FB87AF-2D02-42FB-A4D4-05CD93843BDD"), kKeepTag},
      {AV_CODEC_ID_TRUEHD, MakeGuid("EB27CEC4-163E-4CA3-8B74-8E25F91B517E"), kKeepTag},
      {AV_CODEC_ID_MLP, Fourcc("MLP "), static_cast<int>(Fcc("MLP "))},
      {AV_CODEC_ID_MP1, FourccSubtype(0x50), 0x50},
      {AV_CODEC_ID_MP2, MakeGuid("E06D802B-DB46-11CF-B4D1-00805F6CBBEA"), 0x50},
      {AV_CODEC_ID_MP3, FourccSubtype(0x55), 0x55},
      {AV_CODEC_ID_PCM_BLURAY, MakeGuid("3ED8CDF1-007C-499D-B918-598E1BCE1FAE"), kKeepTag},
      {AV_CODEC_ID_PCM_DVD, MakeGuid("E06D8032-DB46-11CF-B4D1-00805F6CBBEA"), kKeepTag},
      {AV_CODEC_ID_PCM_S16LE, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_S24LE, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_S32LE, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_S16LE_PLANAR, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_S24LE_PLANAR, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_S32LE_PLANAR, FourccSubtype(1), 1},
      {AV_CODEC_ID_PCM_F32LE, FourccSubtype(3), 3},
      {AV_CODEC_ID_WMAV1, FourccSubtype(0x160), 0x160},
      {AV_CODEC_ID_WMAV2, FourccSubtype(0x161), 0x161},
      {AV_CODEC_ID_WMAPRO, FourccSubtype(0x162), 0x162},
      {AV_CODEC_ID_ADPCM_IMA_AMV, Fourcc("AMVA"), kKeepTag},
      {AV_CODEC_ID_FLAC, MakeGuid("1541C5C0-CDDF-477D-BC0A-86F8AE7F8354"), 0xF1AC},
      {AV_CODEC_ID_COOK, Fourcc("COOK"), 0x2004},
      {AV_CODEC_ID_SIPR, Fourcc("SIPR"), 0x130},
      {AV_CODEC_ID_RA_288, Fourcc("28_8"), 0x2003},
      {AV_CODEC_ID_RA_144, Fourcc("14_4"), 0x2002},
      {AV_CODEC_ID_RALF, Fourcc("RALF"), static_cast<int>(Fcc("RALF"))},
      {AV_CODEC_ID_ALAC, Fourcc("alac"), kKeepTag},
      {AV_CODEC_ID_MP4ALS, Fourcc("ALS "), kKeepTag},
      {AV_CODEC_ID_OPUS, Fourcc("OPUS"), kKeepTag},
      {AV_CODEC_ID_NELLYMOSER, Fourcc("NELL"), kKeepTag},
      {AV_CODEC_ID_PCM_ALAW, FourccSubtype(0x6), 0x6},
      {AV_CODEC_ID_PCM_MULAW, FourccSubtype(0x7), 0x7},
      {AV_CODEC_ID_GSM_MS, FourccSubtype(0x31), 0x31},
      {AV_CODEC_ID_ADPCM_MS, FourccSubtype(0x2), 0x2},
      {AV_CODEC_ID_TRUESPEECH, FourccSubtype(0x22), 0x22},
      {AV_CODEC_ID_TAK, MakeGuid("B82196E9-1B3F-4796-A636-46239087B38E"), kKeepTag},
      {AV_CODEC_ID_S302M, Fourcc("AES3"), kKeepTag},
      {AV_CODEC_ID_PCM_S16BE, Fourcc("twos"), kKeepTag},
      {AV_CODEC_ID_PCM_S16BE_PLANAR, Fourcc("twos"), kKeepTag},
      {AV_CODEC_ID_PCM_S24BE, Fourcc("in24"), kKeepTag},
      {AV_CODEC_ID_PCM_S32BE, Fourcc("in32"), kKeepTag},
      {AV_CODEC_ID_QDM2, Fourcc("QDM2"), 0x450},
      {AV_CODEC_ID_ATRAC1, Fourcc("ATRC"), 0x270},
      {AV_CODEC_ID_ATRAC3, Fourcc("ATRC"), 0x270},
      {AV_CODEC_ID_ATRAC3P, MakeGuid("E923AABF-CB58-4471-A119-FFFA01E4CE62"), static_cast<int>(0xE923AABFu)},
      {AV_CODEC_ID_DSD_LSBF, Fourcc("DSDL"), kKeepTag},
      {AV_CODEC_ID_DSD_MSBF, Fourcc("DSDM"), kKeepTag},
      {AV_CODEC_ID_DSD_LSBF_PLANAR, Fourcc("DSD1"), kKeepTag},
      {AV_CODEC_ID_DSD_MSBF_PLANAR, Fourcc("DSD8"), kKeepTag},
  };
  for (const AudioRow& row : rows) {
    SCOPED_TRACE(avcodec_get_name(row.codec));
    CSynthetic s(AVMEDIA_TYPE_AUDIO, row.codec);
    s.par()->sample_rate = 48000;
    s.par()->format = AV_SAMPLE_FMT_S16;  // 16-bit stereo keeps PCM in the plain wave header
    av_channel_layout_default(&s.par()->ch_layout, 2);
    HRESULT hr = E_FAIL;
    auto info = s.Build("matroska", &hr);
    ASSERT_EQ(hr, S_OK);
    // Takes the first type with the row's subtype wherever it stands, because for some codecs the
    // row describes an extra type and for others the main one.
    const AM_MEDIA_TYPE* match = nullptr;
    for (const AM_MEDIA_TYPE& mt : info->mtypes)
      if (mt.subtype == row.subtype && !match) match = &mt;
    ASSERT_NE(match, nullptr) << Names(Subtypes(*info));
    EXPECT_EQ(match->formattype, FORMAT_WaveFormatEx);
    if (row.tag != kKeepTag) {
      EXPECT_EQ(Block<WAVEFORMATEX>(*match)->wFormatTag, static_cast<WORD>(row.tag));
    }
    // Holds for each codec in the table: the generic type closes the list, so it comes after the
    // specific ones.
    EXPECT_EQ(info->mtypes.back().subtype, SUBTYPE_CODEC_AUDIO);
  }
  // Vorbis takes its row's format only with its three headers, as Matroska and Ogg carry them.
  CSynthetic vorbis(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_VORBIS);
  vorbis.par()->sample_rate = 48000;
  av_channel_layout_default(&vorbis.par()->ch_layout, 2);
  // The first byte is the number of packets minus one, then come the sizes of all but the last,
  // which takes what remains. That makes three headers of one byte each: "a", "b" and "c". The
  // split by size is enough here; their content is not a real Vorbis header.
  vorbis.SetExtradata({2, 1, 1, 'a', 'b', 'c'});
  HRESULT hr = E_FAIL;
  auto info = vorbis.Build("matroska", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_FALSE(info->mtypes.empty());
  EXPECT_EQ(info->mtypes[0].subtype, MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9"));
  EXPECT_EQ(info->mtypes[0].formattype, MakeGuid("B36E107F-A938-4387-93C7-55E966757473"));
}

// Like AudioRow, but with the format type too, since video codecs differ in the kind of header
// they get. The tag is a full 32-bit code here and is compared whole.
struct VideoRow {
  AVCodecID codec;
  GUID subtype;
  int tag;  // the bitmap compression the row sets, or kKeepTag
  GUID format;
};

TEST(OrnFStreamInfoTest, EveryVideoTableRowGivesItsSubtypeTagAndFormat) {
  // Just the H.264 stream gets private data below. HEVC therefore comes without a configuration
  // record and is expected as HEVC, whereas the MP4 fixture, which has one, is expected as HVC1.
  const VideoRow rows[] = {
      {AV_CODEC_ID_H263, Fourcc("H263"), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_H263I, Fourcc("I263"), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_H264, Fourcc("AVC1"), static_cast<int>(Fcc("AVC1")), FORMAT_MPEG2Video},
      {AV_CODEC_ID_HEVC, Fourcc("HEVC"), static_cast<int>(Fcc("HEVC")), FORMAT_MPEG2Video},
      {AV_CODEC_ID_MPEG1VIDEO, MEDIASUBTYPE_MPEG1Payload, kKeepTag, FORMAT_MPEGVideo},
      {AV_CODEC_ID_MPEG2VIDEO, MEDIASUBTYPE_MPEG2_VIDEO, kKeepTag, FORMAT_MPEG2Video},
      {AV_CODEC_ID_RV10, Fourcc("RV10"), static_cast<int>(Fcc("RV10")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_RV20, Fourcc("RV20"), static_cast<int>(Fcc("RV20")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_RV30, Fourcc("RV30"), static_cast<int>(Fcc("RV30")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_RV40, Fourcc("RV40"), static_cast<int>(Fcc("RV40")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_AMV, Fourcc("AMVV"), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_TIFF, Fourcc("TIFF"), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_PNG, Fourcc("png "), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_BMP, Fourcc("BMP "), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_GIF, Fourcc("GIF "), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_TARGA, Fourcc("TGA "), kKeepTag, FORMAT_VideoInfo},
      {AV_CODEC_ID_VP8, Fourcc("VP80"), static_cast<int>(Fcc("VP80")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_VP9, Fourcc("VP90"), static_cast<int>(Fcc("VP90")), FORMAT_VideoInfo2},
      {AV_CODEC_ID_CFHD, Fourcc("CFHD"), static_cast<int>(Fcc("CFHD")), FORMAT_VideoInfo2},
  };
  for (const VideoRow& row : rows) {
    SCOPED_TRACE(avcodec_get_name(row.codec));
    CSynthetic s(AVMEDIA_TYPE_VIDEO, row.codec);
    // A size is needed for the stream to be accepted at all; its value plays no part in the
    // checks.
    s.par()->width = 320;
    s.par()->height = 240;
    s.par()->format = AV_PIX_FMT_YUV420P;
    // H.264 is offered as AVC1 when it comes with a configuration record (here one without parameter sets).
    if (row.codec == AV_CODEC_ID_H264) s.SetExtradata({1, 0x64, 0x00, 0x1F, 0xFF, 0xE0, 0x00});
    HRESULT hr = E_FAIL;
    auto info = s.Build("matroska", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_FALSE(info->mtypes.empty());
    // The main type is the last one, as extra types are placed before it. The audio test has to
    // search instead, because there the generic type comes last.
    const AM_MEDIA_TYPE& main = info->mtypes.back();
    EXPECT_EQ(main.subtype, row.subtype) << Names(Subtypes(*info));
    EXPECT_EQ(main.formattype, row.format) << GuidToString(main.formattype);
    // Rows that keep the tag may use a format that does not begin with a VIDEOINFOHEADER2, so they
    // must leave before the block is read as one.
    if (row.tag == kKeepTag) continue;
    // Every row that sets a tag uses a format that begins with a VIDEOINFOHEADER2.
    const auto* vih2 = Block<VIDEOINFOHEADER2>(main);
    ASSERT_NE(vih2, nullptr);
    EXPECT_EQ(vih2->bmiHeader.biCompression, static_cast<DWORD>(row.tag));
  }
}

}  // namespace
