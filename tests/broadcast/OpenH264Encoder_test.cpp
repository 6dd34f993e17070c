/*
 * Drives the OpenH264 adapter from its option table to its packets and checks what is taken, what
 * is refused and what the stream contains. Tests that open an encoder first call Prepare, then
 * Open with a dictionary from SessionOptions; Open leaves in it what it did not use, and the test
 * frees the rest. Stream checks work on the bytes through NalTypes or, for the quantizers, through
 * CQuantizerReader, which decodes the packets with libavcodec. The last test covers the lookup
 * that chooses between this adapter and libavcodec's encoders.
 */
#include "broadcast/OpenH264Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/video_enc_params.h>
}

namespace {
// Both sides are multiples of 16, so a picture is exactly 10 * 6 = 60 macroblocks with no
// cropping.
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
  // The first call allocates the dictionary, which then belongs to the caller. Setting a key again
  // replaces its value, and the quantizer test relies on that to change the rates.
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
  // Has to be set before Open: it sends the parameter sets to the extradata, where the tests look
  // for them, and keeps them out of the first packet.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// NAL unit types found after Annex-B start codes.
std::vector<int> NalTypes(const std::uint8_t* data, int size) {
  std::vector<int> types;
  // A 4-byte start code matches once, at its last three bytes, so no unit is counted twice. The
  // low five bits of the next byte are the type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS), 0x65
  // gives 5 (IDR slice). The bound keeps that byte inside the data.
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
  // The K of "1250K" counts as 1000, not 1024.
  EXPECT_EQ(encoder.Context()->bit_rate, 1250000);
}

// OpenH264 would quietly encode these as baseline; the adapter refuses them instead.
TEST(OpenH264Encoder, RefusesProfilesItCannotHonour) {
  for (const char* profile : {"high10", "high422", "high444", "nonsense"}) {
    COpenH264Encoder encoder;
    Prepare(encoder);
    AVDictionary* options = SessionOptions(profile);
    EXPECT_LT(encoder.Open(&options), 0) << profile;
    // The dictionary stays with the test even when Open refuses.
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
  // Two 4-byte start codes alone would fill 8 bytes, so more means that there is some content. It
  // also makes the four-byte read below valid.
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
    // Each picture and plane gets its own flat value, wrapped to a byte: picture 9, plane 2 gives
    // 180 + 100 = 280, stored as 24. The two chroma planes have half the rows.
    for (int p = 0; p < 3; ++p)
      std::memset(frame->data[p], (i * 20 + p * 50) & 0xFF, static_cast<size_t>(frame->linesize[p]) * (p ? kHeight / 2 : kHeight));
    frame->pts = i;
    ASSERT_EQ(encoder.SendFrame(frame), 0);
    ASSERT_EQ(encoder.ReceivePacket(packet), 0);
    if (i == 0) {
      EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
      const std::vector<int> types = NalTypes(packet->data, packet->size);
      EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
      // A single type 5 unit means that the whole key picture is one slice.
      EXPECT_EQ(std::count(types.begin(), types.end(), 5), 1);
    }
    stamps.push_back(packet->pts);
    // Equal stamps show that no picture is reordered.
    EXPECT_EQ(packet->dts, packet->pts);
    av_packet_unref(packet);
    // A second call finds nothing, so the picture just sent gave exactly one packet, without
    // delay.
    EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR(EAGAIN));
  }
  EXPECT_EQ(stamps, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A null frame ends the stream. As nothing was held back, the very next call reports the end.
  EXPECT_EQ(encoder.SendFrame(nullptr), 0);
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EOF);
  av_packet_free(&packet);
  av_frame_free(&frame);
}

// The quantizers of every macroblock of a stream, as a decoder reads them from the bit stream.
struct QuantizerSpan {
  // Both start values lie outside H.264's 8-bit range of 0 to 51, so the first macroblock read
  // replaces them both.
  int lowest = 99, highest = -1;
};

// Owns a decoder and one frame that is reused for every picture; copies are deleted because two
// owners would free both twice. It is built from an encoder that is already open, since the
// parameter sets exist only from then on.
class CQuantizerReader {
 public:
  explicit CQuantizerReader(const AVCodecContext* encoder) {
    m_pContext = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    // Makes the decoder attach the quantizers to each picture as side data, which it doesn't do by
    // default.
    m_pContext->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
    m_pContext->extradata = static_cast<std::uint8_t*>(
        av_mallocz(static_cast<size_t>(encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    // The packets carry no parameter sets of their own, so without this copy the decoder could not
    // interpret any of them.
    std::memcpy(m_pContext->extradata, encoder->extradata, static_cast<size_t>(encoder->extradata_size));
    m_pContext->extradata_size = encoder->extradata_size;
    m_bOpen = avcodec_open2(m_pContext, m_pContext->codec, nullptr) == 0;
    m_pFrame = av_frame_alloc();
  }
  ~CQuantizerReader() {
    av_frame_free(&m_pFrame);
    avcodec_free_context(&m_pContext);
  }
  CQuantizerReader(const CQuantizerReader&) = delete;
  CQuantizerReader& operator=(const CQuantizerReader&) = delete;

  bool Open() const { return m_bOpen; }
  // Decodes one packet (NULL: the end) and takes in the quantizers of the pictures it gives.
  void Read(const AVPacket* packet) {
    // A refused packet adds no pictures, and the test notices that by the final count.
    if (avcodec_send_packet(m_pContext, packet) < 0) return;
    while (avcodec_receive_frame(m_pContext, m_pFrame) == 0) {
      ++m_nPictures;
      const AVFrameSideData* data = av_frame_get_side_data(m_pFrame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
      if (data != nullptr) {
        const auto* params = reinterpret_cast<const AVVideoEncParams*>(data->data);
        for (unsigned i = 0; i < params->nb_blocks; ++i) {
          // The side data holds one base value for the picture and a difference for each block: a
          // base of 30 with a difference of -4 means 26. The cast is needed because the accessor
          // takes a non-const pointer; nothing is written.
          const int qp = params->qp + av_video_enc_params_block(const_cast<AVVideoEncParams*>(params), i)->delta_qp;
          m_span.lowest = std::min(m_span.lowest, qp);
          m_span.highest = std::max(m_span.highest, qp);
        }
      }
      av_frame_unref(m_pFrame);
    }
  }
  const QuantizerSpan& Span() const { return m_span; }
  int Pictures() const { return m_nPictures; }

 private:
  AVCodecContext* m_pContext = nullptr;
  AVFrame* m_pFrame = nullptr;
  bool m_bOpen = false;
  QuantizerSpan m_span;
  int m_nPictures = 0;
};

// In the bit-rate mode (the only one the session uses) the caller's quantizer bounds hold: a picture too busy
// for the rate keeps the maximum, a plain one with bits to spare the minimum.
TEST(OpenH264Encoder, TheCallersQuantizerBoundsHoldInTheBitRateMode) {
  struct Case {
    const char* what;
    const char* bitrate;  // "b" and "maxrate"
    bool noise;           // every picture new noise, else one flat grey
  };
  const Case cases[] = {
      {"noise far over the rate", "20K", true},
      {"flat picture far under the rate", "4000K", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COpenH264Encoder encoder;
    Prepare(encoder);
    AVDictionary* options = SessionOptions("main");
    // Both rates replace the table's values, so the peak allowed is no higher than the average and
    // leaves no slack in either case.
    av_dict_set(&options, "b", c.bitrate, 0);
    av_dict_set(&options, "maxrate", c.bitrate, 0);
    ASSERT_EQ(encoder.Open(&options), 0);
    av_dict_free(&options);
    CQuantizerReader reader(encoder.Context());
    ASSERT_TRUE(reader.Open());

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    constexpr int kPictures = 50;
    for (int i = 0; i < kPictures; ++i) {
      // The encoder may still hold a reference to the last picture's buffer. This call then gives
      // the frame a buffer of its own, so the writes below can't change a picture already handed
      // over.
      ASSERT_EQ(av_frame_make_writable(frame), 0);
      for (int p = 0; p < 3; ++p) {
        const int rows = p ? kHeight / 2 : kHeight, columns = p ? kWidth / 2 : kWidth;
        for (int y = 0; y < rows; ++y) {
          std::uint8_t* row = frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p];
          for (int x = 0; x < columns; ++x) row[x] = c.noise ? static_cast<std::uint8_t>(random()) : 128;
        }
      }
      frame->pts = i;
      ASSERT_EQ(encoder.SendFrame(frame), 0);
      ASSERT_EQ(encoder.ReceivePacket(packet), 0);
      reader.Read(packet);
      av_packet_unref(packet);
    }
    // Fetches the pictures the decoder still holds; without it the count below could fall short of
    // 50.
    reader.Read(nullptr);
    av_packet_free(&packet);
    av_frame_free(&frame);
    ASSERT_EQ(reader.Pictures(), kPictures);
    // 20 and 40 are the iMinQP and iMaxQP set in SessionOptions.
    EXPECT_GE(reader.Span().lowest, 20);
    EXPECT_LE(reader.Span().highest, 40);
  }
}

TEST(VideoEncoderLookup, OwnAdapterForLibopenh264AndLibavcodecForOthers) {
  auto own = FindVideoEncoderByName("libopenh264");
  ASSERT_TRUE(own);
  EXPECT_STREQ(own->Name(), "libopenh264");
  EXPECT_EQ(own->Context()->codec_id, AV_CODEC_ID_H264);
  // This encoder is part of libavcodec itself, so the case needs no further library. An unknown
  // name gives an empty result, which callers have to test before use.
  auto other = FindVideoEncoderByName("mpeg4");
  ASSERT_TRUE(other);
  EXPECT_STREQ(other->Name(), "mpeg4");
  EXPECT_FALSE(FindVideoEncoderByName("no_such_encoder"));
}
}  // namespace
