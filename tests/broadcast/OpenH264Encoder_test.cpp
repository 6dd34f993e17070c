#include "broadcast/OpenH264Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {
constexpr int kWidth = 160;
constexpr int kHeight = 96;

// The session's option table for this encoder, as the set-up fills it.
AVDictionary* SessionOptions(const char* profile) {
  AVDictionary* d = nullptr;
  const char* const pairs[][2] = {
      {"bufsize", "2500K"}, {"maxrate", "2500K"}, {"g", "50"},          {"slices", "0"},
      {"b", "1250K"},       {"iRCMode", "1"},     {"slice_mode", "0"}, {"iMaxQP", "40"},
      {"iMinQP", "20"},     {"cabac", "1"},       {"iUsageType", "0"}, {"iComplexityMode", "0"},
      {"iSpatialLayerNum", "1"}, {"log_level", "0"}, {"qcomp", "1.0"}, {"profile", profile},
      {"threads", "auto"}};
  for (const auto& pair : pairs) av_dict_set(&d, pair[0], pair[1], 0);
  return d;
}

void Prepare(COpenH264Encoder& encoder) {
  AVCodecContext* ctx = encoder.Context();
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// NAL unit types found after Annex-B start codes.
std::vector<int> NalTypes(const std::uint8_t* data, int size) {
  std::vector<int> types;
  for (int i = 0; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) types.push_back(data[i + 3] & 0x1F);
  return types;
}

// Every option the session sets is taken; anything else is left over for "Option %s not found.".
TEST(OpenH264Encoder, TakesEveryOptionOfTheSessionAndLeavesUnknownOnes) {
  COpenH264Encoder encoder;
  Prepare(encoder);
  AVDictionary* options = SessionOptions("main");
  av_dict_set(&options, "no_such_option", "1", 0);
  ASSERT_EQ(encoder.Open(&options), 0);
  ASSERT_EQ(av_dict_count(options), 1);
  EXPECT_NE(av_dict_get(options, "no_such_option", nullptr, 0), nullptr);
  av_dict_free(&options);
  EXPECT_EQ(encoder.Context()->profile, FF_PROFILE_H264_MAIN);
  EXPECT_EQ(encoder.Context()->bit_rate, 1250000);
}

// OpenH264 would quietly encode these as baseline; the adapter refuses them instead.
TEST(OpenH264Encoder, RefusesProfilesItCannotHonour) {
  for (const char* profile : {"high10", "high422", "high444", "nonsense"}) {
    COpenH264Encoder encoder;
    Prepare(encoder);
    AVDictionary* options = SessionOptions(profile);
    EXPECT_LT(encoder.Open(&options), 0) << profile;
    av_dict_free(&options);
  }
}

// Parameter sets go into the global header once; every picture gives one packet, the first a key picture
// without parameter sets of its own; the end of the stream follows at once.
TEST(OpenH264Encoder, GivesAnnexBHeaderAndOnePacketPerPicture) {
  COpenH264Encoder encoder;
  Prepare(encoder);
  AVDictionary* options = SessionOptions("baseline");
  ASSERT_EQ(encoder.Open(&options), 0);
  av_dict_free(&options);
  const AVCodecContext* ctx = encoder.Context();
  ASSERT_GT(ctx->extradata_size, 8);
  EXPECT_EQ(std::vector<int>(ctx->extradata, ctx->extradata + 4), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(NalTypes(ctx->extradata, ctx->extradata_size), (std::vector<int>{7, 8}));

  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  AVPacket* packet = av_packet_alloc();
  std::vector<std::int64_t> stamps;
  for (int i = 0; i < 10; ++i) {
    for (int p = 0; p < 3; ++p)
      std::memset(frame->data[p], (i * 20 + p * 50) & 0xFF, static_cast<size_t>(frame->linesize[p]) * (p ? kHeight / 2 : kHeight));
    frame->pts = i;
    ASSERT_EQ(encoder.SendFrame(frame), 0);
    ASSERT_EQ(encoder.ReceivePacket(packet), 0);
    if (i == 0) {
      EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
      const std::vector<int> types = NalTypes(packet->data, packet->size);
      EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
      EXPECT_EQ(std::count(types.begin(), types.end(), 5), 1);
    }
    stamps.push_back(packet->pts);
    EXPECT_EQ(packet->dts, packet->pts);
    av_packet_unref(packet);
    EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR(EAGAIN));
  }
  EXPECT_EQ(stamps, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(encoder.SendFrame(nullptr), 0);
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EOF);
  av_packet_free(&packet);
  av_frame_free(&frame);
}

TEST(VideoEncoderLookup, OwnAdapterForLibopenh264AndLibavcodecForOthers) {
  auto own = FindVideoEncoderByName("libopenh264");
  ASSERT_TRUE(own);
  EXPECT_STREQ(own->Name(), "libopenh264");
  EXPECT_EQ(own->Context()->codec_id, AV_CODEC_ID_H264);
  auto other = FindVideoEncoderByName("mpeg4");
  ASSERT_TRUE(other);
  EXPECT_STREQ(other->Name(), "mpeg4");
  EXPECT_FALSE(FindVideoEncoderByName("no_such_encoder"));
}
}  // namespace
