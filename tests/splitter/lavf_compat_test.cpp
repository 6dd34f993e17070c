// Pins the stock libavformat behaviour that splitter/lavf_compat answers for. A failure here means the
// library underneath changed: revisit lavf_compat before anything else.
#include "splitter/lavf_compat.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace {

TEST(LavfCompatTest, LibraryIsStockFFmpeg51) {
  EXPECT_EQ(LIBAVFORMAT_VERSION_MAJOR, 59);
  EXPECT_EQ(avformat_version() >> 16, 59u);
  // The modified build's edition calls are not there to be called (nor looked up).
  for (const char* name : {"av_mkv_get_num_editions", "av_mkv_get_editions", "av_mkv_get_edition",
                           "av_mkv_set_next_edition"})
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

TEST(LavfCompatTest, ContextFlagsEndBeforeTheModifiedBuildsBits) {
  // Every context flag the library knows is below 0x400000; "keepside" is gone. So the linked-segment bit
  // (0x40000000), the keep-side-data bit (0x40000) and the network mark (0x80000000) mean nothing here.
  const AVClass* cls = avformat_get_class();
  const AVOption* option = nullptr;
  int seen = 0;
  while ((option = av_opt_next(&cls, option)) != nullptr) {
    if (option->type != AV_OPT_TYPE_CONST || option->unit == nullptr || std::strcmp(option->unit, "fflags") != 0)
      continue;
    ++seen;
    EXPECT_LT(option->default_val.i64, 0x400000) << option->name;
    EXPECT_NE(option->default_val.i64, 0x40000) << option->name;
    EXPECT_STRNE(option->name, "keepside");
  }
  EXPECT_GT(seen, 0);
}

TEST(LavfCompatTest, DispositionBitsOfTheStreamMarksMeanCaptionsAndDescriptions) {
  // Used literally, the modified build's "core sub-stream" and "secondary" marks would hide caption tracks
  // and mislabel audio description; the splitter keeps marks of its own instead.
  EXPECT_STREQ(av_disposition_to_string(0x10000), "captions");
  EXPECT_STREQ(av_disposition_to_string(0x20000), "descriptions");
}

TEST(LavfCompatTest, MatroskaReaderHasNoEditionsOrSegmentOptions) {
  const AVInputFormat* mkv = av_find_input_format("matroska");
  ASSERT_NE(mkv, nullptr);
  EXPECT_EQ(mkv->priv_class, nullptr);

  // Of three editions (Intro and Rest; A, B and C, the default; two ordered chapters) the reader keeps one
  // list: each chapter that starts after the last one kept, whichever edition it belongs to.
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  std::vector<std::int64_t> ids;
  for (unsigned i = 0; i < file.ctx()->nb_chapters; ++i) ids.push_back(file.ctx()->chapters[i]->id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{101, 102, 203}));
}

// The last packet's time, in seconds, of everything the reader gives for the file.
double LastPacketSeconds(const std::string& path) {
  CProbedFile file(path);
  if (!file.ok()) return -1;
  double last = -1;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(file.ctx(), packet) >= 0) {
    const AVStream* st = file.ctx()->streams[packet->stream_index];
    if (packet->pts != AV_NOPTS_VALUE) last = std::max(last, packet->pts * av_q2d(st->time_base));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return last;
}

// The answer on linked segments is the reader's: the first of two linked parts (a 2-s file split at about
// 1 s, each part naming the other's segment) plays on into the second only where the reader loads linked
// segments.
TEST(LavfCompatTest, LinkedMatroskaSegmentsAreLoadedOnlyWhereTheAnswerSaysSo) {
  ORN_REQUIRE_FIXTURE(source, "gop.mkv");
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orn-linked-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = "mkvmerge -q -o '" + (dir / "linked.mkv").string() +
                              "' --split parts:00:00:00-00:00:01,00:00:01-00:00:02 --link '" + source +
                              "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const double first = LastPacketSeconds((dir / "linked-001.mkv").string());
  const double second = LastPacketSeconds((dir / "linked-002.mkv").string());
  std::filesystem::remove_all(dir);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first) << "the second part does not go on from the first";
  EXPECT_EQ(lavf_compat::ExternalSegmentsSupported(), first >= second)
      << "the first part's packets end at " << first << " s, the second's at " << second << " s";
}

// The parser's output (each frame's size and times) for the stream's bytes fed in halves of each demuxed
// packet, the first half with the packet's times, with `flags` added to the parser's flags.
std::vector<std::array<std::int64_t, 3>> ParsedFrames(const std::vector<std::vector<std::uint8_t>>& packets,
                                                      const std::vector<std::int64_t>& times, int flags) {
  std::vector<std::array<std::int64_t, 3>> frames;
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* codec = avcodec_alloc_context3(nullptr);
  if (parser == nullptr || codec == nullptr) return frames;
  parser->flags |= flags;
  auto feed = [&](const std::uint8_t* data, int size, std::int64_t time) {
    while (size > 0 || data == nullptr) {
      std::uint8_t* out = nullptr;
      int outSize = 0;
      const int used = av_parser_parse2(parser, codec, &out, &outSize, data, size, time, time, 0);
      if (outSize > 0) frames.push_back({std::int64_t{outSize}, parser->pts, parser->dts});
      if (data == nullptr || used <= 0) break;
      data += used;
      size -= used;
      time = AV_NOPTS_VALUE;
    }
  };
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const int half = static_cast<int>(packets[i].size() / 2);
    feed(packets[i].data(), half, times[i]);
    feed(packets[i].data() + half, static_cast<int>(packets[i].size()) - half, AV_NOPTS_VALUE);
  }
  feed(nullptr, 0, AV_NOPTS_VALUE);
  avcodec_free_context(&codec);
  av_parser_close(parser);
  return frames;
}

// The answer on the parser's time-stamp bit is the library's: no flag bit beyond those the library defines
// changes what its H.264 parser makes of a stream.
TEST(LavfCompatTest, TheParserTimestampBitAnswerIsTheLibrarys) {
  ORN_REQUIRE_FIXTURE(path, "h264.ts");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::int64_t> times;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(file.ctx(), packet) >= 0) {
    if (file.ctx()->streams[packet->stream_index]->codecpar->codec_id == AV_CODEC_ID_H264) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      times.push_back(packet->pts);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  ASSERT_FALSE(packets.empty());
  const auto plain = ParsedFrames(packets, times, 0);
  ASSERT_FALSE(plain.empty());
  constexpr int kDefined = PARSER_FLAG_COMPLETE_FRAMES | PARSER_FLAG_ONCE | PARSER_FLAG_FETCHED_OFFSET |
                           PARSER_FLAG_USE_CODEC_TS;
  int changing = 0;  // the bits that change the outcome
  for (int bit = 0; bit < 31; ++bit) {
    const int flag = 1 << bit;
    if ((flag & kDefined) == 0 && ParsedFrames(packets, times, flag) != plain) changing |= flag;
  }
  EXPECT_EQ(lavf_compat::ParserTimestampBitSupported(), changing != 0) << "bits that change the outcome: " << changing;
}

// Whether the library has a codec of its own for H.264's multiview extension: a codec descriptor that says so.
bool LibraryHasAnH264MultiviewCodec() {
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d != nullptr; d = avcodec_descriptor_next(d)) {
    if (d->long_name == nullptr || std::strstr(d->long_name, "H.264") == nullptr) continue;
    if (std::strstr(d->long_name, "MVC") != nullptr || std::strstr(d->long_name, "ultiview") != nullptr) return true;
  }
  return false;
}

// The second view of a stereoscopic stream is found as an H.264 stream with the MVC stream type as its tag,
// which holds only while the library has no multiview codec of its own to name it by.
TEST(LavfCompatTest, TheLibraryHasNoMultiviewCodecToNameASecondViewBy) {
  EXPECT_FALSE(LibraryHasAnH264MultiviewCodec());
  // The ids whose names suggest it belong to another codec.
  for (AVCodecID id : {AV_CODEC_ID_MVC1, AV_CODEC_ID_MVC2}) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::strstr(d->long_name, "H.264"), nullptr) << d->long_name;
  }
}

TEST(LavfCompatTest, Mp4RotationComesAsDisplayMatrixAndReadsClockwise) {
  ORN_REQUIRE_FIXTURE(path, "rotated.mp4");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  AVStream* video = file.First(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  // The 5.1 reader gives no "rotate" tag, only the matrix. The 5.1 tool stores the tag rotate=90 as a
  // matrix of +90 degrees counter-clockwise, which the tag's own (clockwise) convention reads as 270.
  EXPECT_EQ(av_dict_get(video->metadata, "rotate", nullptr, 0), nullptr);
  const auto* matrix =
      reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  ASSERT_NE(matrix, nullptr);
  EXPECT_DOUBLE_EQ(av_display_rotation_get(matrix), 90.0);
  EXPECT_EQ(lavf_compat::RotationText(video), "270");
  // A tag, where a reader gives one, is taken as it stands.
  av_dict_set(&video->metadata, "rotate", "90", 0);
  EXPECT_EQ(lavf_compat::RotationText(video), "90");
}

TEST(LavfCompatTest, StreamFactsFromPublicFields) {
  ORN_REQUIRE_FIXTURE(path, "h264_bframes.mp4");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  AVStream* video = file.First(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(lavf_compat::HasFrames(video));
  EXPECT_GT(lavf_compat::VideoDelay(video), 0);  // B-frames: composition offsets are present
  EXPECT_EQ(lavf_compat::RotationText(video), "");
  const AVRational rate = lavf_compat::TimingFrameRate(video);
  EXPECT_EQ(av_cmp_q(rate, AVRational{25, 1}), 0);
}

TEST(LavfCompatTest, StereoModeAcceptsBothSpellings) {
  EXPECT_EQ(lavf_compat::MvcStereoOrder("mvc_lr"), 1);
  EXPECT_EQ(lavf_compat::MvcStereoOrder("block_lr"), 1);
  EXPECT_EQ(lavf_compat::MvcStereoOrder("mvc_rl"), 2);
  EXPECT_EQ(lavf_compat::MvcStereoOrder("block_rl"), 2);
  EXPECT_EQ(lavf_compat::MvcStereoOrder("top_bottom"), 0);
  EXPECT_EQ(lavf_compat::MvcStereoOrder(nullptr), 0);
}

}  // namespace
