// Pins the stock libavformat behaviour that splitter/lavf_compat answers for. A failure here means the
// library underneath changed: revisit lavf_compat before anything else.
#include "splitter/lavf_compat.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MediaFixtures.h"

extern "C" {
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
  EXPECT_FALSE(lavf_compat::ExternalSegmentsSupported());
  EXPECT_FALSE(lavf_compat::ParserTimestampBitSupported());

  // Of three editions (Intro and Rest; A, B and C, the default; two ordered chapters) the reader keeps one
  // list: each chapter that starts after the last one kept, whichever edition it belongs to.
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  std::vector<std::int64_t> ids;
  for (unsigned i = 0; i < file.ctx()->nb_chapters; ++i) ids.push_back(file.ctx()->chapters[i]->id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{101, 102, 203}));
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
