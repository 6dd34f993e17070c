// The media types each stream of small real files gets, checked field by field, and synthetic streams for
// codecs ffmpeg cannot write here.
#include "splitter/OrnFStreamInfo.h"

#include <gtest/gtest.h>

#include <cstring>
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

constexpr DWORD Fcc(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }

template <class T>
const T* Block(const AM_MEDIA_TYPE& mt) {
  return mt.cbFormat >= sizeof(T) ? reinterpret_cast<const T*>(mt.pbFormat) : nullptr;
}

std::vector<GUID> Subtypes(const CStreamInfo& info) {
  std::vector<GUID> out;
  for (const AM_MEDIA_TYPE& mt : info.mtypes) out.push_back(mt.subtype);
  return out;
}

std::string Names(const std::vector<GUID>& subtypes) {
  std::string text;
  for (const GUID& g : subtypes) text += GuidToString(g) + " ";
  return text;
}

// The stream info of the first stream of a kind in a fixture; null (with the test skipped) without the fixture.
struct FixtureStream {
  FixtureStream(const char* name, AVMediaType type) : file(FixturePath(name).empty() ? "" : FixturePath(name)) {
    if (!file.ok()) return;
    st = file.First(type);
    if (st == nullptr) return;
    const char* container = file.ctx()->iformat->name;
    // The demuxer's short names for the formats used here.
    std::string shortName = container;
    if (shortName == "matroska,webm") shortName = "matroska";
    if (shortName == "mov,mp4,m4a,3gp,3g2,mj2") shortName = "mp4";
    info = std::make_unique<COrnFStreamInfo>(file.ctx(), st, shortName.c_str(), hr);
  }
  CProbedFile file;
  AVStream* st = nullptr;
  HRESULT hr = E_UNEXPECTED;
  std::unique_ptr<COrnFStreamInfo> info;
};

#define OPEN_OR_SKIP(var, name, type)                    \
  FixtureStream var(name, type);                         \
  if (!var.info) GTEST_SKIP() << name << " not available"; \
  ASSERT_EQ(var.hr, S_OK)

void ExpectVideoType(const AM_MEDIA_TYPE& mt, const GUID& subtype, const GUID& format) {
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, subtype) << GuidToString(mt.subtype);
  EXPECT_EQ(mt.formattype, format) << GuidToString(mt.formattype);
  EXPECT_FALSE(mt.bFixedSizeSamples);
  EXPECT_TRUE(mt.bTemporalCompression);
}

void ExpectCommonVideoHeader(const VIDEOINFOHEADER2& vih2, int width, int height) {
  EXPECT_EQ(vih2.rcSource.right, width);
  EXPECT_EQ(vih2.rcSource.bottom, height);
  EXPECT_EQ(vih2.rcTarget.right, width);
  EXPECT_EQ(vih2.AvgTimePerFrame, 400000);  // 25 frames per second
  EXPECT_EQ(vih2.bmiHeader.biWidth, width);
  EXPECT_EQ(vih2.bmiHeader.biHeight, height);
  EXPECT_EQ(vih2.bmiHeader.biPlanes, 1);
}

TEST(OrnFStreamInfoTest, H264InMatroskaOffersAvc1WithLengthPrefixedSets) {
  OPEN_OR_SKIP(s, "h264.mkv", AVMEDIA_TYPE_VIDEO);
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
  EXPECT_EQ(mp2->dwFlags, 4u);
  EXPECT_EQ(mp2->dwProfile, static_cast<DWORD>(s.st->codecpar->profile & 0xFF));
  EXPECT_EQ(mp2->dwLevel, static_cast<DWORD>(s.st->codecpar->level));
  const auto* seq = reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader);
  ASSERT_GT(mp2->cbSequenceHeader, 4u);
  EXPECT_EQ(seq[2] & 0x1F, 7);  // SPS after its 2-byte length
  EXPECT_EQ(mt.cbFormat, std::max<ULONG>(136, 132 + mp2->cbSequenceHeader));
  EXPECT_EQ(s.info->codecInfo.rfind("V: h264 ", 0), 0u);
}

TEST(OrnFStreamInfoTest, H264InTransportStreamOffersH264ThenAvc1) {
  OPEN_OR_SKIP(s, "h264.ts", AVMEDIA_TYPE_VIDEO);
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
  const std::size_t sps = seq[0] << 8 | seq[1];
  ASSERT_LT(sps + 4, avc1->cbSequenceHeader);
  EXPECT_EQ(seq[2] & 0x1F, 7);
  EXPECT_EQ(seq[2 + sps + 2] & 0x1F, 8);
  EXPECT_EQ(2 + sps + 2 + (seq[2 + sps] << 8 | seq[2 + sps + 1]), avc1->cbSequenceHeader);
}

TEST(OrnFStreamInfoTest, HevcInMp4OffersHvc1WithItsNalLengthSize) {
  OPEN_OR_SKIP(s, "hevc.mp4", AVMEDIA_TYPE_VIDEO);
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
  OPEN_OR_SKIP(s, "mpeg4.avi", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  const DWORD tag = s.st->codecpar->codec_tag;
  ExpectVideoType(mt, FourccSubtype(tag), FORMAT_VideoInfo2);
  const auto* vih2 = Block<VIDEOINFOHEADER2>(mt);
  ASSERT_NE(vih2, nullptr);
  ExpectCommonVideoHeader(*vih2, 128, 72);
  EXPECT_EQ(vih2->dwPictAspectRatioX, 64u);  // 128 x 4 : 72 x 3
  EXPECT_EQ(vih2->dwPictAspectRatioY, 27u);
  EXPECT_EQ(vih2->bmiHeader.biCompression, tag);
  EXPECT_EQ(vih2->bmiHeader.biSize, 40u + s.st->codecpar->extradata_size);
  EXPECT_EQ(mt.cbFormat, 112u + s.st->codecpar->extradata_size);
  EXPECT_EQ(vih2->bmiHeader.biSizeImage, (vih2->bmiHeader.biBitCount * 128u + 31) / 32 * 4 * 72);
}

TEST(OrnFStreamInfoTest, Mpeg4InMp4UsesMpeg2VideoInfoWithItsHeaders) {
  OPEN_OR_SKIP(s, "mpeg4.mp4", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], FourccSubtype(s.st->codecpar->codec_tag), FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(s.info->mtypes[0]);
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->cbSequenceHeader, static_cast<DWORD>(s.st->codecpar->extradata_size));
}

TEST(OrnFStreamInfoTest, Mpeg2InProgramStreamCarriesItsSequenceHeader) {
  OPEN_OR_SKIP(s, "mpeg2.mpg", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(s.info->mtypes[0]);
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->hdr.bmiHeader.biCompression, 0u);
  EXPECT_EQ(mp2->cbSequenceHeader, 22u);  // header and extension
  const auto* seq = reinterpret_cast<const BYTE*>(mp2->dwSequenceHeader);
  EXPECT_EQ(seq[3], 0xB3);
  EXPECT_EQ(seq[15], 0xB5);
}

TEST(OrnFStreamInfoTest, Vp9InWebmEndsWithTheVpcCRecord) {
  OPEN_OR_SKIP(s, "vp9.webm", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
  ExpectVideoType(mt, FourccSubtype(Fcc("VP90")), FORMAT_VideoInfo2);
  ASSERT_EQ(mt.cbFormat, 128u);
  const auto* vih2 = Block<VIDEOINFOHEADER2>(mt);
  EXPECT_EQ(vih2->bmiHeader.biSize, 56u);
  EXPECT_EQ(vih2->bmiHeader.biCompression, Fcc("VP90"));
  const BYTE* rec = mt.pbFormat + 112;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 4), "vpcC");
  EXPECT_EQ(rec[4], 1);
  EXPECT_EQ(rec[8], 0);                                   // profile 0
  const int chroma = s.st->codecpar->chroma_location == AVCHROMA_LOC_LEFT ? 0 : 1;  // 4:2:0
  EXPECT_EQ(rec[10], 8 << 4 | chroma << 1);               // 8 bits, limited range
  EXPECT_EQ(rec[14], 0);
  EXPECT_EQ(rec[15], 0);
}

TEST(OrnFStreamInfoTest, Av1FallsBackToItsRiffTag) {
  OPEN_OR_SKIP(s, "av1.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(s.info->mtypes.size(), 1u);
  ExpectVideoType(s.info->mtypes[0], FourccSubtype(Fcc("AV01")), FORMAT_VideoInfo);
  const auto* vih = Block<VIDEOINFOHEADER>(s.info->mtypes[0]);
  ASSERT_NE(vih, nullptr);
  EXPECT_EQ(vih->bmiHeader.biCompression, Fcc("AV01"));
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(s.info->mtypes[0].cbFormat, 88u + s.st->codecpar->extradata_size);
}

void ExpectWave(const AM_MEDIA_TYPE& mt, const GUID& subtype, const GUID& format, WORD tag) {
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(mt.subtype, subtype) << GuidToString(mt.subtype);
  EXPECT_EQ(mt.formattype, format) << GuidToString(mt.formattype);
  EXPECT_EQ(mt.lSampleSize, 256000u);
  if (format != FORMAT_WaveFormatEx) return;
  const auto* wfe = Block<WAVEFORMATEX>(mt);
  ASSERT_NE(wfe, nullptr);
  EXPECT_EQ(wfe->wFormatTag, tag);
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
  ASSERT_EQ(mt.cbFormat, 24u + par->extradata_size);
  if (par->extradata_size) {
    EXPECT_EQ(std::memcmp(mt.pbFormat + 24, par->extradata, par->extradata_size), 0);
  }
}

TEST(OrnFStreamInfoTest, AacInMp4OffersAdtsThenAacThenGeneric) {
  OPEN_OR_SKIP(s, "aac.mp4", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_AAC_ADTS, FORMAT_WaveFormatEx, 0x4441);
  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, 0xFF);
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
  const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[1]);
  EXPECT_EQ(wfe->nChannels, 1);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
  EXPECT_EQ(wfe->nBlockAlign, 1);
  EXPECT_EQ(wfe->wBitsPerSample, 0);
  EXPECT_EQ(wfe->cbSize, s.st->codecpar->extradata_size);  // the AudioSpecificConfig follows
  EXPECT_EQ(std::memcmp(s.info->mtypes[1].pbFormat + 18, s.st->codecpar->extradata, wfe->cbSize), 0);
}

TEST(OrnFStreamInfoTest, AacInTransportStreamOffersABareAdtsHeaderFirst) {
  OPEN_OR_SKIP(s, "aac.ts", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_AAC_ADTS, FORMAT_WaveFormatEx, 0x4441);
  if (s.st->codecpar->extradata_size == 0) {
    EXPECT_EQ(s.info->mtypes[0].cbFormat, 18u);
  }
  ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, 0xFF);
  ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
}

TEST(OrnFStreamInfoTest, Ac3FlacOpusAndPcm) {
  {
    OPEN_OR_SKIP(s, "ac3.mkv", AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(s.info->mtypes.size(), 2u);
    ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, 0x2000);
    const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[0]);
    EXPECT_EQ(wfe->nAvgBytesPerSec, 96000u / 8);
    ExpectGenericAudio(s.info->mtypes[1], s.st->codecpar);
    EXPECT_EQ(s.info->codecInfo, "A: Main [ger] (ac3, 48000 Hz, mono, 96 kb/s)");
  }
  {
    OPEN_OR_SKIP(s, "flac.flac", AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(s.info->mtypes.size(), 3u);
    ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_FLAC_FRAMED, FORMAT_WaveFormatEx, 0xF1AC);
    ExpectWave(s.info->mtypes[1], MEDIASUBTYPE_FLAC, FORMAT_WaveFormatEx, 0xF1AC);
    const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[1]);
    EXPECT_EQ(wfe->nBlockAlign, 1);
    EXPECT_EQ(wfe->wBitsPerSample, 16);
    EXPECT_EQ(wfe->nAvgBytesPerSec, 1u * 16 * 48000 / 8);
    EXPECT_EQ(wfe->cbSize, 34);  // the STREAMINFO block
    ExpectGenericAudio(s.info->mtypes[2], s.st->codecpar);
  }
  {
    OPEN_OR_SKIP(s, "opus.ogg", AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(s.info->mtypes.size(), 2u);
    const WORD tag = static_cast<WORD>(Block<WAVEFORMATEX>(s.info->mtypes[0])->wFormatTag);
    ExpectWave(s.info->mtypes[0], FourccSubtype(Fcc("OPUS")), FORMAT_WaveFormatEx, tag);
    EXPECT_EQ(Block<WAVEFORMATEX>(s.info->mtypes[0])->cbSize, s.st->codecpar->extradata_size);  // OpusHead
    ExpectGenericAudio(s.info->mtypes[1], s.st->codecpar);
  }
  {
    OPEN_OR_SKIP(s, "pcm16.wav", AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(s.info->mtypes.size(), 2u);
    ExpectWave(s.info->mtypes[0], MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1);
    const auto* wfe = Block<WAVEFORMATEX>(s.info->mtypes[0]);
    EXPECT_EQ(s.info->mtypes[0].cbFormat, 18u);
    EXPECT_EQ(wfe->nChannels, 2);
    EXPECT_EQ(wfe->wBitsPerSample, 16);
    EXPECT_EQ(wfe->nBlockAlign, 4);
    EXPECT_EQ(wfe->nAvgBytesPerSec, 192000u);
  }
  {
    OPEN_OR_SKIP(s, "pcm24.wav", AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(s.info->mtypes.size(), 2u);
    const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(mt.cbFormat, 40u);
    const auto* wfex = Block<WAVEFORMATEXTENSIBLE>(mt);
    EXPECT_EQ(wfex->Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(wfex->Format.cbSize, 22);
    EXPECT_EQ(wfex->Format.nSamplesPerSec, 96000u);
    EXPECT_EQ(wfex->Format.wBitsPerSample, 24);
    EXPECT_EQ(wfex->Format.nBlockAlign, 6);
    EXPECT_EQ(wfex->Format.nAvgBytesPerSec, 576000u);
    EXPECT_EQ(wfex->Samples.wValidBitsPerSample, 24);
    EXPECT_EQ(wfex->dwChannelMask, 3u);
    EXPECT_EQ(wfex->SubFormat, MEDIASUBTYPE_PCM);
  }
}

TEST(OrnFStreamInfoTest, VorbisInMatroskaOffersXiphThenVorbisInfo) {
  OPEN_OR_SKIP(s, "vorbis.mkv", AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(s.info->mtypes.size(), 3u) << Names(Subtypes(*s.info));
  const AM_MEDIA_TYPE& xiph = s.info->mtypes[0];
  ExpectWave(xiph, MEDIASUBTYPE_Vorbis2, FORMAT_XiphFormat, 0);
  const auto* vf2 = Block<VORBISFORMAT2>(xiph);
  ASSERT_NE(vf2, nullptr);
  EXPECT_EQ(vf2->Channels, 1u);
  EXPECT_EQ(vf2->SamplesPerSec, 48000u);
  std::vector<XiphPacket> headers;
  ASSERT_TRUE(SplitXiphLacing(s.st->codecpar->extradata, s.st->codecpar->extradata_size, &headers));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vf2->HeaderSize[i], headers[i].size);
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

TEST(OrnFStreamInfoTest, TextSubtitlesCarryLanguageAndNameButNoPrivateData) {
  {
    OPEN_OR_SKIP(s, "srt.mkv", AVMEDIA_TYPE_SUBTITLE);
    ASSERT_EQ(s.info->mtypes.size(), 1u);
    const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
    EXPECT_EQ(mt.majortype, SUBTITLE_MAJOR_TYPE);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_UTF8);
    EXPECT_EQ(mt.formattype, SUBTITLE_INFO_FORMAT);
    ASSERT_EQ(mt.cbFormat, 520u);
    const auto* info = Block<SubtitleInfoBlock>(mt);
    EXPECT_EQ(info->dwOffset, 520u);
    EXPECT_STREQ(info->IsoLang, "eng");
    EXPECT_EQ(Utf16ToUtf8(info->TrackName), "Dialogue");
  }
  {
    OPEN_OR_SKIP(s, "ass.mkv", AVMEDIA_TYPE_SUBTITLE);
    ASSERT_EQ(s.info->mtypes.size(), 1u);
    const AM_MEDIA_TYPE& mt = s.info->mtypes[0];
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_ASS);
    const int header = s.st->codecpar->extradata_size;
    ASSERT_GT(header, 0);
    ASSERT_EQ(mt.cbFormat, 520u + header);  // the script header follows the block
    EXPECT_STREQ(Block<SubtitleInfoBlock>(mt)->IsoLang, "und");
    EXPECT_EQ(std::memcmp(mt.pbFormat + 520, s.st->codecpar->extradata, header), 0);
  }
}

// Streams on a bare context for what ffmpeg cannot write here.
class CSynthetic {
 public:
  explicit CSynthetic(AVMediaType type, AVCodecID id) : m_ctx(avformat_alloc_context()) {
    m_st = avformat_new_stream(m_ctx, nullptr);
    m_st->codecpar->codec_type = type;
    m_st->codecpar->codec_id = id;
  }
  ~CSynthetic() { avformat_free_context(m_ctx); }
  AVCodecParameters* par() { return m_st->codecpar; }
  AVStream* st() { return m_st; }
  AVFormatContext* ctx() { return m_ctx; }
  void SetExtradata(const std::vector<BYTE>& bytes) {
    par()->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par()->extradata, bytes.data(), bytes.size());
    par()->extradata_size = static_cast<int>(bytes.size());
  }
  AVStream* AddVideo(int w, int h) {
    AVStream* v = avformat_new_stream(m_ctx, nullptr);
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->width = w;
    v->codecpar->height = h;
    return v;
  }
  std::unique_ptr<COrnFStreamInfo> Build(const char* container, HRESULT* hr) {
    return std::make_unique<COrnFStreamInfo>(m_ctx, m_st, container, *hr);
  }

 private:
  AVFormatContext* m_ctx;
  AVStream* m_st;
};

TEST(OrnFStreamInfoTest, DtsHdOffersDtsHdThenDtsThenGeneric) {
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
  HRESULT hr = S_OK;
  auto info = mp3.Build("mp3", &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(info->mtypes.empty());

  CSynthetic aac(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC);
  aac.par()->bit_rate = 128000;
  info = aac.Build("mpegts", &hr);
  ASSERT_EQ(hr, S_OK);
  const auto* wfe = Block<WAVEFORMATEX>(info->mtypes[1]);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
}

TEST(OrnFStreamInfoTest, DvdSubtitlesInAProgramStreamOfferExactlyVobSubAndSubPicture) {
  CSynthetic s(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE);
  s.AddVideo(720, 480);
  HRESULT hr = E_FAIL;
  auto info = s.Build("mpeg", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(info->mtypes.size(), 2u);
  const AM_MEDIA_TYPE& vobsub = info->mtypes[0];
  EXPECT_EQ(vobsub.subtype, MEDIASUBTYPE_VOBSUB);
  const std::string index(reinterpret_cast<const char*>(vobsub.pbFormat) + 520, vobsub.cbFormat - 520);
  EXPECT_EQ(index,
            "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\npalette: 000000,e0e0e0,808080,202020,"
            "3333fa,1111bb,fa3333,bb1111,33fa33,11bb11,fafa33,bbbb11,fa33fa,bb11bb,33fafa,11bbbb\n");
  const AM_MEDIA_TYPE& picture = info->mtypes[1];
  EXPECT_EQ(picture.majortype, MEDIATYPE_Video);
  EXPECT_EQ(picture.subtype, MEDIASUBTYPE_DVD_SUBPICTURE);
  EXPECT_EQ(picture.formattype, FORMAT_MPEG2Video);
  ASSERT_EQ(picture.cbFormat, 136u);
  const auto* mp2 = Block<MPEG2VIDEOINFO>(picture);
  EXPECT_EQ(mp2->hdr.bmiHeader.biWidth, 720);
  EXPECT_EQ(mp2->hdr.bmiHeader.biHeight, 480);
  EXPECT_EQ(mp2->cbSequenceHeader, 0u);
}

TEST(OrnFStreamInfoTest, LongTrackNamesKeepTheirTerminator) {
  CSynthetic s(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE);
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
  ASSERT_EQ(Subtypes(*info), (std::vector<GUID>{MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, SUBTYPE_RAW_VIDEO}));
  const auto* vih = Block<VIDEOINFOHEADER>(info->mtypes[1]);
  EXPECT_EQ(vih->bmiHeader.biHeight, -16);  // top-down
  EXPECT_EQ(vih->bmiHeader.biBitCount, 32);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, 32u * 4 * 16);
  const AM_MEDIA_TYPE& raw = info->mtypes[2];
  ASSERT_EQ(raw.cbFormat, 92u);
  std::int32_t format = 0;
  std::memcpy(&format, raw.pbFormat + 88, 4);
  EXPECT_EQ(format, AV_PIX_FMT_BGRA);
  EXPECT_EQ(Block<VIDEOINFOHEADER>(raw)->bmiHeader.biSize, 44u);

  CSynthetic sizeless(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
  sizeless.Build("matroska", &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(OrnFStreamInfoTest, Vc1StartCodePrivateDataGetsAZeroByteAndTheExtraTypes) {
  CSynthetic s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1);
  s.par()->width = 64;
  s.par()->height = 64;
  s.par()->codec_tag = Fcc("WVC1");
  s.SetExtradata({0, 0, 1, 0x0F, 0xCB, 0x80});
  HRESULT hr = E_FAIL;
  auto info = s.Build("matroska", &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(Subtypes(*info), (std::vector<GUID>{MEDIASUBTYPE_WVC1_CYBERLINK, MEDIASUBTYPE_WVC1_ARCSOFT,
                                                FourccSubtype(Fcc("WVC1"))}));
  const AM_MEDIA_TYPE& mt = info->mtypes[2];
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
  ASSERT_EQ(mt.cbFormat, 112u + 7);
  EXPECT_EQ(mt.pbFormat[112], 0);
  EXPECT_EQ(mt.pbFormat[115], 1);
}

TEST(OrnFStreamInfoTest, OtherMediaTypesAreRefused) {
  CSynthetic s(AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF);
  HRESULT hr = S_OK;
  auto info = s.Build("matroska", &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(info->mtypes.empty());
}

}  // namespace
