/*
 * Checks FLV tags byte by byte: tags built from encoded packets, the AVC decoder configuration
 * record and the opening buffer that carries the script tag and sequence headers. Small helpers
 * join byte strings, and MakeVideo and MakeAudio fill in codec contexts without opening them, so
 * no encoder runs here. MakeTag wraps bytes and times in a packet and builds a tag from it. The
 * expected values are worked out by hand from the layout, and the last test adds a second judge by
 * letting libavformat demux a whole file. The tag code depends on two globals, which the fixture
 * sets before each test.
 */
#include "broadcast/FlvTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "tests/support/TempFolder.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Parameter sets in start-code form, as an encoder with a global header leaves them.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Code4() { return {0, 0, 0, 1}; }
Bytes Code3() { return {0, 0, 1}; }
// The size includes the header byte, so Unit(0x41, 10) is one type byte and nine of filler, and it
// must be at least 1. The filler has no zero byte, so a unit can't contain anything that looks
// like a start code and the splitting stays predictable.
Bytes Unit(std::uint8_t type, int size) {
  Bytes unit(static_cast<std::size_t>(size), 0x5A);
  unit[0] = type;
  return unit;
}
unsigned Get24(const Bytes& b, std::size_t at) { return (b[at] << 16) | (b[at + 1] << 8) | b[at + 2]; }
// Big-endian, as FLV stores its numbers: the bytes 00 00 03 F8 give 0x3F8 = 1016. The caller must
// leave four bytes from the offset on.
unsigned Get32(const Bytes& b, std::size_t at) { return (b[at] << 24) | Get24(b, at + 1); }

struct Codec {
  AVCodecContext* ctx;
  Codec(AVMediaType type, AVCodecID id, const Bytes& extradata) : ctx(avcodec_alloc_context3(nullptr)) {
    ctx->codec_type = type;
    ctx->codec_id = id;
    if (!extradata.empty()) {
      // libavcodec wants zeroed padding behind the extradata, and the buffer has to come from its
      // own allocator because avcodec_free_context releases it together with the context.
      ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx->extradata, extradata.data(), extradata.size());
      ctx->extradata_size = static_cast<int>(extradata.size());
    }
  }
  ~Codec() { avcodec_free_context(&ctx); }
};

Codec MakeVideo() {
  Codec c(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, Cat({Code4(), kSps, Code4(), kPps}));
  c.ctx->width = 320;
  c.ctx->height = 240;
  c.ctx->time_base = AVRational{1, 25};
  // Picked to give a round number in the script tag, which states the rate in units of 1024:
  // 1024000 / 1024 = 1000, the videodatarate expected below.
  c.ctx->bit_rate = 1024000;
  return c;
}
Codec MakeAudio() {
  Codec c(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, Bytes{0x12, 0x10});
  c.ctx->sample_rate = 44100;
  c.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c.ctx->ch_layout, 2);
  c.ctx->bit_rate = 128000;
  return c;
}

// The times go into the packet as given and are expected in the tag unscaled, in milliseconds,
// although the video context has a time base of 1/25. The packet is freed before the return, so
// the tag has to carry its own copy of the data.
FLVSTRUCT MakeTag(const AVCodecContext* ctx, Bytes data, std::int64_t dts, std::int64_t pts, bool key) {
  AVPacket* packet = av_packet_alloc();
  av_new_packet(packet, static_cast<int>(data.size()));
  std::memcpy(packet->data, data.data(), data.size());
  packet->dts = dts;
  packet->pts = pts;
  if (key) packet->flags |= AV_PKT_FLAG_KEY;
  FLVSTRUCT tag(ctx, packet, true);
  av_packet_free(&packet);
  return tag;
}

class FlvTagTest : public ::testing::Test {
 protected:
  // Both globals outlive a test, and some tests leave them changed: one ends with g_flagMpegRun
  // false, another with a large offset in g_nLastDTS. Without this reset the results would depend
  // on the order in which the tests run.
  void SetUp() override {
    g_flagMpegRun = true;
    g_nLastDTS = 0;
  }
};

// The whole tag of one packet, byte for byte, against the layout: header, first bytes, payload, size.
TEST_F(FlvTagTest, PacketTagsAreLaidOutByteForByte) {
  Codec video = MakeVideo();
  Codec audio = MakeAudio();
  const Bytes unit996 = Unit(0x65, 996);
  struct Case {
    const char* name;
    const AVCodecContext* ctx;
    Bytes packet;
    Bytes payload;  // what the tag must carry
    bool key;
    // For H.264 these are frame type and codec (0x17 key, 0x27 inter), 1 for NAL units, and the
    // 24-bit composition time. With the dts 40 and pts 80 used below that time is 80 - 40 = 40.
    // AAC has two bytes and no composition time.
    Bytes first;    // the data bytes before the payload
  } cases[] = {
      {"key frame, 4-byte start code", video.ctx, Cat({Code4(), unit996}), Cat({{0, 0, 0x03, 0xE4}, unit996}), true,
       {0x17, 0x01, 0, 0, 40}},
      {"inter frame, two 3-byte start codes grow by one byte each", video.ctx,
       Cat({Code3(), Unit(0x41, 10), Code3(), Unit(0x41, 5)}),
       Cat({{0, 0, 0, 10}, Unit(0x41, 10), {0, 0, 0, 5}, Unit(0x41, 5)}), false, {0x27, 0x01, 0, 0, 40}},
      {"zero bytes before a start code belong to no unit", video.ctx, Cat({Code4(), Unit(0x41, 6), {0, 0}, Code4(), Unit(0x41, 3)}),
       Cat({{0, 0, 0, 6}, Unit(0x41, 6), {0, 0, 0, 3}, Unit(0x41, 3)}), false, {0x27, 0x01, 0, 0, 40}},
      {"AAC raw data", audio.ctx, Bytes(300, 0x21), Bytes(300, 0x21), false, {0xAF, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FLVSTRUCT tag = MakeTag(c.ctx, c.packet, 40, 80, c.key);
    const Bytes expectedData = Cat({c.first, c.payload});
    const auto dataSize = static_cast<unsigned>(expectedData.size());
    // 15 is the 11-byte tag header plus the 4-byte size field behind the data; the AAC case gives
    // 2 + 300 + 15 = 317. These two checks are ASSERTs because the reads below index by this size.
    ASSERT_EQ(tag.length, static_cast<std::int32_t>(dataSize + 15));
    ASSERT_EQ(tag.start.size(), dataSize + 15);
    EXPECT_EQ(tag.start[0], c.ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 9 : 8);
    EXPECT_EQ(Get24(tag.start, 1), dataSize);
    EXPECT_EQ(Get24(tag.start, 4), 40u);
    EXPECT_EQ(tag.start[7], 0);
    EXPECT_EQ(Get24(tag.start, 8), 0u);
    EXPECT_EQ(Bytes(tag.start.begin() + 11, tag.start.end() - 4), expectedData);
    // The closing field counts header and data but not its own four bytes, hence 11 here and 15
    // above.
    EXPECT_EQ(Get32(tag.start, tag.start.size() - 4), dataSize + 11);
    EXPECT_EQ(tag.time, 40);
    EXPECT_EQ(tag.key, c.key);
  }
}

// The 996-byte unit gets a 4-byte length in place of its start code and 5 bytes in front: 1005
// bytes of data. The header makes it 1016, which is both the value of the closing size field and
// the offset where that field starts; its four bytes bring the total to 1020.
TEST_F(FlvTagTest, TheSpecimenKeyFrameIs1020Bytes) {
  Codec video = MakeVideo();
  const FLVSTRUCT tag = MakeTag(video.ctx, Cat({Code4(), Unit(0x65, 996)}), 40, 80, true);
  EXPECT_EQ(tag.length, 1020);
  EXPECT_EQ(Get24(tag.start, 1), 1005u);
  EXPECT_EQ(Get32(tag.start, 1016), 1016u);
}

// Times beyond 24 bits go into the extension byte; the offset of an earlier session part is added.
TEST_F(FlvTagTest, TimeStampUsesTheExtensionByteAndTheOffset) {
  Codec audio = MakeAudio();
  // The low half of this offset is 0x01000000, and adding the dts 0x02345678 gives 0x03345678. The
  // lower 24 bits go into bytes 4 to 6, the top byte 0x03 into byte 7.
  g_nLastDTS = 0x100000000LL + 0x01000000;  // only the low 32 bits count
  const FLVSTRUCT tag = MakeTag(audio.ctx, Bytes(4, 1), 0x02345678, 0x02345678, false);
  EXPECT_EQ(tag.time, 0x03345678);
  EXPECT_EQ(Get24(tag.start, 4), 0x345678u);
  EXPECT_EQ(tag.start[7], 0x03);
}

TEST_F(FlvTagTest, NegativeTimesAreClampedButTheQueueKeyKeepsTheGivenDts) {
  Codec video = MakeVideo();
  // Each time is clamped by itself before the difference is taken, so the composition time is 0 -
  // 0 = 0 and not -10 + 40 = 30. It sits at offset 13, behind the 11-byte header and two data
  // bytes.
  const FLVSTRUCT tag = MakeTag(video.ctx, Cat({Code4(), Unit(0x41, 4)}), -40, -10, false);
  EXPECT_EQ(tag.dts, -40);
  EXPECT_EQ(tag.pts, 0);
  EXPECT_EQ(tag.time, 0);
  EXPECT_EQ(Get24(tag.start, 13), 0u);  // composition time
}

TEST_F(FlvTagTest, PacketsThatCannotBeTagsGiveEmptyTags) {
  Codec video = MakeVideo();
  Codec audio = MakeAudio();
  Codec mpeg4(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, {});
  Codec subtitle(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_TEXT, {});
  EXPECT_EQ(MakeTag(audio.ctx, {0xFF, 0xF1, 0x50, 0x80}, 0, 0, false).length, 0) << "ADTS header";
  EXPECT_EQ(MakeTag(mpeg4.ctx, {1, 2, 3}, 0, 0, true).length, 0);
  EXPECT_EQ(MakeTag(subtitle.ctx, {1, 2, 3}, 0, 0, false).length, 0);
  // Has to come last: with the flag down, even a good key frame gives an empty tag, and the cases
  // above would pass for the wrong reason.
  g_flagMpegRun = false;
  EXPECT_EQ(MakeTag(video.ctx, Cat({Code4(), Unit(0x65, 9)}), 0, 0, true).length, 0) << "encoder not running";
}

TEST_F(FlvTagTest, DecoderConfigurationRecord) {
  const Bytes sps2 = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40};
  // Bytes 1 to 3 repeat the three bytes after the type byte of kSps, and the last two hold its
  // length, 8. With sps2 they become 64 00 28 and 7, which shows that the record follows the set
  // that was kept.
  const Bytes record = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x08};
  struct Case {
    const char* name;
    Bytes header;
    Bytes expected;
  } cases[] = {
      {"SPS and PPS", Cat({Code4(), kSps, Code4(), kPps}), Cat({record, kSps, {0x01, 0x00, 0x04}, kPps})},
      {"the last SPS is kept", Cat({Code4(), kSps, Code3(), sps2, Code4(), kPps}),
       Cat({{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x07}, sps2, {0x01, 0x00, 0x04}, kPps})},
      {"PPS missing", Cat({Code4(), kSps, Code4(), Unit(0x06, 5)}), {}},
      {"shorter than 7 bytes", {0, 0, 0, 1, 0x67, 0x42}, {}},
      {"already a record", Cat({record, kSps}), Cat({record, kSps})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh and empty in each round, so an expected {} means that nothing was written for a
    // refused header.
    Bytes out;
    FLVSTRUCT::ff_isom_write_avcc(out, c.header.data(), static_cast<int>(c.header.size()));
    EXPECT_EQ(out, c.expected);
  }
}

// Finds an AMF property name in the script tag and returns the double after it.
double AmfNumber(const Bytes& b, const std::string& name) {
  // A property is a two-byte name length, the name and a type marker, 0x00 for a number. Matching
  // all three skips the same word inside other text and a property of that name with a string
  // value. The high length byte is fixed at 0, so names must stay below 256 characters.
  Bytes key = {0, static_cast<std::uint8_t>(name.size())};
  key.insert(key.end(), name.begin(), name.end());
  key.push_back(0x00);
  auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
  if (at == b.end()) return -1;
  std::uint64_t bits = 0;
  // The double is stored with its highest byte first. Shifting builds the bit pattern whatever the
  // host's byte order is: 320 arrives as 40 74 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | *(at + static_cast<long>(key.size()) + i);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_F(FlvTagTest, DefaultBufferWithoutAudioHasSevenPropertiesAndNoAacHeader) {
  Codec video = MakeVideo();
  FlvHeaderSource source;
  source.video = video.ctx;
  source.videoFrameRate = AVRational{25, 1};
  const FLVSTRUCT buffer(source);
  ASSERT_GT(buffer.length, 0);
  const Bytes& b = buffer.start;
  EXPECT_EQ(b[0], 0x12);
  // The count is at offset 25: 11 bytes of tag header, 13 for the string (marker, two length
  // bytes, ten characters) and one array marker.
  EXPECT_EQ(Get32(b, 11 + 13 + 1), 7u);  // after the string "onMetaData" and the array marker
  EXPECT_EQ(AmfNumber(b, "width"), 320);
  EXPECT_EQ(AmfNumber(b, "framerate"), 25);
  EXPECT_EQ(AmfNumber(b, "videocodecid"), 7);
  EXPECT_EQ(AmfNumber(b, "videodatarate"), 1000);
  const std::size_t scriptSize = 11 + Get24(b, 1);
  EXPECT_EQ(Bytes(b.begin() + static_cast<long>(scriptSize) - 3, b.begin() + static_cast<long>(scriptSize)),
            (Bytes{0, 0, 9}));
  EXPECT_EQ(Get32(b, scriptSize), scriptSize);
  // The script tag's size field takes four bytes, and the video tag starts right behind it. There
  // 0x17 followed by 0 marks a sequence header, where a picture would have 1.
  const std::size_t next = scriptSize + 4;
  EXPECT_EQ(b[next], 9);
  EXPECT_EQ(b[next + 11], 0x17);
  EXPECT_EQ(b[next + 12], 0x00);
  EXPECT_EQ(next + 11 + Get24(b, next + 1) + 4, b.size()) << "nothing follows the AVC sequence header";
}

TEST_F(FlvTagTest, DefaultBufferGrowsForLargeMetadata) {
  Codec video = MakeVideo();
  Codec audio = MakeAudio();
  AVDictionary* metadata = nullptr;
  av_dict_set(&metadata, "comment", std::string(5000, 'x').c_str(), 0);
  av_dict_set(&metadata, "width", "1", 0);  // the script tag's own key: ignored
  FlvHeaderSource source{video.ctx, AVRational{25, 1}, audio.ctx, 0, metadata};
  const FLVSTRUCT buffer(source);
  av_dict_free(&metadata);
  ASSERT_GT(buffer.length, 5000);
  // Seven properties as without audio, five for the audio and one for the comment. A second width
  // from the metadata would make it 14, which AmfNumber alone could miss because it passes over
  // string values.
  EXPECT_EQ(Get32(buffer.start, 11 + 13 + 1), 13u);
  EXPECT_EQ(AmfNumber(buffer.start, "width"), 320);
  EXPECT_EQ(AmfNumber(buffer.start, "audiocodecid"), 10);
  EXPECT_EQ(AmfNumber(buffer.start, "audiosamplerate"), 44100);
}

// The tags, behind a file header, are what a FLV reader accepts: codecs, timestamps and key flags survive.
TEST_F(FlvTagTest, TagsReadBackWithTheFlvDemuxer) {
  Codec video = MakeVideo();
  Codec audio = MakeAudio();
  FlvHeaderSource source{video.ctx, AVRational{25, 1}, audio.ctx, 0, nullptr};
  // Nine bytes of file header, with 5 announcing both sound and pictures, then the size of the
  // previous tag, which is 0 because none comes before the first.
  Bytes file = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  const FLVSTRUCT header(source);
  file.insert(file.end(), header.start.begin(), header.start.end());
  // Sound lies 20 ms behind each picture, so the times rise through the file. Pictures 0 and 5 are
  // the key frames.
  for (int i = 0; i < 10; ++i) {
    const FLVSTRUCT v = MakeTag(video.ctx, Cat({Code4(), Unit(i % 5 == 0 ? 0x65 : 0x41, 50)}), i * 40, i * 40, i % 5 == 0);
    const FLVSTRUCT a = MakeTag(audio.ctx, Bytes(20, 0x21), i * 40 + 20, i * 40 + 20, false);
    file.insert(file.end(), v.start.begin(), v.start.end());
    file.insert(file.end(), a.start.begin(), a.start.end());
  }
  CTempFolder folder;
  const std::string path = folder.File("tags.flv");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
  std::vector<std::int64_t> videoDts, audioDts;
  std::vector<bool> keys;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(ctx, packet) >= 0) {
    // Looked up for each packet, since the FLV demuxer can add streams while it reads. Its time
    // base is 1/1000, so the stamps compare directly with the milliseconds given to MakeTag.
    const AVCodecParameters* par = ctx->streams[packet->stream_index]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      EXPECT_EQ(par->codec_id, AV_CODEC_ID_H264);
      videoDts.push_back(packet->dts);
      keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    } else {
      EXPECT_EQ(par->codec_id, AV_CODEC_ID_AAC);
      audioDts.push_back(packet->dts);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&ctx);
  ASSERT_EQ(videoDts.size(), 10u);
  ASSERT_EQ(audioDts.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(videoDts[static_cast<std::size_t>(i)], i * 40);
    EXPECT_EQ(audioDts[static_cast<std::size_t>(i)], i * 40 + 20);
    EXPECT_EQ(keys[static_cast<std::size_t>(i)], i % 5 == 0);
  }
}
}  // namespace
