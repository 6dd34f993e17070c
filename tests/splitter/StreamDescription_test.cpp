/*
 * Checks the one-line text that GetStreamDescription builds for a stream, along with GetCodecText
 * and GetStreamTrackName. Synthetic streams carry only the codec fields and tags a case needs, so
 * unusual combinations can be tried without a file. The last test probes fixture files to see that
 * real streams give the same kind of text. Expected strings are compared whole, so a change in
 * wording, order or separators shows up here.
 */
#include "splitter/StreamDescription.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A stream on a bare context, to describe without a file.
class CSyntheticStream {
 public:
  // The stream is allocated inside the context, so m_ctx must stay declared before m_st: members
  // are initialised in declaration order.
  CSyntheticStream() : m_ctx(avformat_alloc_context()), m_st(avformat_new_stream(m_ctx, nullptr)) {}
  // Frees the stream too, with its parameters and tags, so pointers from st() and par() end here.
  ~CSyntheticStream() { avformat_free_context(m_ctx); }
  AVStream* st() { return m_st; }
  AVCodecParameters* par() { return m_st->codecpar; }
  void Tag(const char* key, const char* value) { av_dict_set(&m_st->metadata, key, value, 0); }

 private:
  AVFormatContext* m_ctx;
  AVStream* m_st;
};

TEST(StreamDescriptionTest, SyntheticStreams) {
  {
    CSyntheticStream s;
    s.par()->codec_type = AVMEDIA_TYPE_AUDIO;
    s.par()->codec_id = AV_CODEC_ID_AC3;
    s.par()->sample_rate = 48000;
    // This mask has side channels, which FFmpeg names "5.1(side)"; plain "5.1" is the layout with
    // back channels.
    av_channel_layout_from_mask(&s.par()->ch_layout, AV_CH_LAYOUT_5POINT1);
    s.par()->bit_rate = 448000;
    s.st()->disposition = AV_DISPOSITION_DEFAULT;
    s.Tag("language", "ger");
    s.Tag("title", "Main");
    EXPECT_EQ(GetStreamDescription(s.st()), "A: Main [ger] (ac3, 48000 Hz, 5.1(side), 448 kb/s) [default]");
  }
  {
    CSyntheticStream s;
    s.par()->codec_type = AVMEDIA_TYPE_VIDEO;
    s.par()->codec_id = AV_CODEC_ID_H264;
    s.par()->profile = FF_PROFILE_H264_HIGH;
    s.par()->level = 41;
    s.par()->format = AV_PIX_FMT_YUV420P;
    s.par()->width = 1920;
    s.par()->height = 1080;
    s.par()->bit_rate = 8000000;
    // With neither title nor language the details stand without parentheses. Level 41 is shown as
    // L4.1.
    EXPECT_EQ(GetStreamDescription(s.st()), "V: h264 high L4.1, yuv420p, 1920x1080, 8000 kb/s");
    s.par()->profile = FF_PROFILE_H264_STEREO_HIGH;
    s.Tag("stereo_mode", "block_rl");  // how the stock reader spells it
    EXPECT_EQ(GetStreamDescription(s.st()), "V: h264 stereo high L4.1, yuv420p, 1920x1080, 8000 kb/s, rl");
  }
  {
    CSyntheticStream s;
    s.par()->codec_type = AVMEDIA_TYPE_VIDEO;
    s.par()->codec_id = AV_CODEC_ID_NONE;
    s.par()->codec_tag = MKTAG('X', 'V', 'I', 'D');
    s.par()->format = -1;
    // MKTAG puts the first character in the lowest byte, so the hex reads backwards: 44 49 56 58
    // is D, I, V, X.
    EXPECT_EQ(GetCodecText(s.par()), "XVID / 0x44495658");
    EXPECT_EQ(GetStreamDescription(s.st()), "V: XVID / 0x44495658");
  }
  {
    // 24-bit PCM: lossless, so the sample format is shown; no bit rate given, so it is computed.
    CSyntheticStream s;
    s.par()->codec_type = AVMEDIA_TYPE_AUDIO;
    s.par()->codec_id = AV_CODEC_ID_PCM_S24LE;
    s.par()->format = AV_SAMPLE_FMT_S32;
    s.par()->bits_per_raw_sample = 24;
    s.par()->sample_rate = 96000;
    av_channel_layout_default(&s.par()->ch_layout, 2);
    s.Tag("language", "fr");
    // 96000 Hz x 2 channels x 24 bits is 4608000 b/s. The s24 comes from the raw sample bits, as
    // the format itself is S32. Without a title, the language's name takes its place.
    EXPECT_EQ(GetStreamDescription(s.st()), "A: French [fr] (pcm_s24le, 96000 Hz, stereo, s24, 4608 kb/s)");
  }
}

TEST(StreamDescriptionTest, OnlyOurOwnMarksShowSubAndSecondary) {
  CSyntheticStream s;
  s.par()->codec_type = AVMEDIA_TYPE_SUBTITLE;
  s.par()->codec_id = AV_CODEC_ID_SUBRIP;
  s.Tag("language", "eng");
  // A stock caption track and an audio-description track carry 0x10000 and 0x20000.
  s.st()->disposition = AV_DISPOSITION_CAPTIONS | AV_DISPOSITION_DESCRIPTIONS | AV_DISPOSITION_FORCED;
  EXPECT_EQ(GetStreamDescription(s.st()), "S: English [eng] (srt) [forced]");
  // The disposition is unchanged; only the StreamMarks argument adds the two words.
  EXPECT_EQ(GetStreamDescription(s.st(), StreamMarks{true, true}), "S: English [eng] (srt) [forced, sub, secondary]");
}

TEST(StreamDescriptionTest, TrackNamesSkipDefaultHandlerNames) {
  for (const char* toolDefault : {"VideoHandler", "SoundHandler", "SubtitleHandler", "GPAC ISO Video Handler",
                                  "GPAC ISO Audio Handler", "GPAC Streaming Text Handler"}) {
    CSyntheticStream named;
    named.Tag("handler_name", toolDefault);
    EXPECT_EQ(GetStreamTrackName(named.st()), "") << toolDefault;
  }
  CSyntheticStream s;
  s.Tag("handler_name", "Director's cut");
  EXPECT_EQ(GetStreamTrackName(s.st()), "Director's cut");
  s.Tag("title", "Main");
  // The title wins even though the handler name is still set.
  EXPECT_EQ(GetStreamTrackName(s.st()), "Main");
}

TEST(StreamDescriptionTest, StreamsOfRealFiles) {
  const struct {
    const char* fixture;
    AVMediaType type;
    const char* description;
  } cases[] = {
      {"ac3.mkv", AVMEDIA_TYPE_AUDIO, "A: Main [ger] (ac3, 48000 Hz, mono, 96 kb/s)"},
      {"flac.flac", AVMEDIA_TYPE_AUDIO, "A: flac, 48000 Hz, mono, s16"},
      {"pcm24.wav", AVMEDIA_TYPE_AUDIO, "A: pcm_s24le, 96000 Hz, stereo, s24, 4608 kb/s"},
      {"h264.mp4", AVMEDIA_TYPE_VIDEO, "V: h264 main L1.0, yuv420p, 64x64 [default]"},
      {"srt.mkv", AVMEDIA_TYPE_SUBTITLE, "S: Dialogue [eng] (srt)"},
      {"opus.ogg", AVMEDIA_TYPE_AUDIO, "A: opus, 48000 Hz, mono"},
  };
  std::string missing;
  for (const auto& c : cases) {
    // An empty path skips just this row; what ffmpeg lacks is gathered in missing for the end.
    const std::string path = FixtureForRow(c.fixture, &missing);
    if (path.empty()) continue;
    CProbedFile file(path);
    ASSERT_TRUE(file.ok()) << c.fixture;
    AVStream* st = file.First(c.type);
    ASSERT_NE(st, nullptr) << c.fixture;
    // For video the bit rate is cut out below: in "64x64, 12 kb/s [default]" the erase runs from
    // the comma before 12 through the 5 characters of " kb/s", leaving "64x64 [default]".
    std::string description = GetStreamDescription(st);
    // Encoded bit rates vary with the encoder build; compare what is fixed.
    if (auto at = description.find(" kb/s"); at != std::string::npos && c.type == AVMEDIA_TYPE_VIDEO)
      description.erase(description.rfind(", ", at), at + 5 - description.rfind(", ", at));
    EXPECT_EQ(description, c.description) << c.fixture;
  }
  // Skips only after the loop, so the rows that could be made have been compared.
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

}  // namespace
