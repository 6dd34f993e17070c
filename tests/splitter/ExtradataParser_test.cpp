#include "splitter/ExtradataParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MediaFixtures.h"

namespace {

using Bytes = std::vector<BYTE>;

// The sequence header (and extension) of an MPEG-2 elementary stream, as ffmpeg wrote it.
TEST(ExtradataParserTest, SequenceHeaderAndExtensionOfARealStream) {
  ORN_REQUIRE_FIXTURE(m2v, "mpeg2.m2v");
  const Bytes es = FixtureBytes("mpeg2.m2v");
  ASSERT_GE(es.size(), 4u);
  ASSERT_EQ(es[3], 0xB3);
  CExtradataParser parser(es.data(), es.size());
  Bytes out(es.size());
  const std::size_t written = parser.ParseMPEGSequenceHeader(out.data(), out.size());
  // ffmpeg's MPEG-2 header without custom matrices is 12 bytes, its extension 10.
  ASSERT_EQ(written, 22u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), Bytes(es.begin(), es.begin() + 12));
  EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), (Bytes{0, 0, 1, 0xB5}));
  // Width and height as written.
  EXPECT_EQ((out[4] << 4) | (out[5] >> 4), 64);
  EXPECT_EQ(((out[5] & 0x0F) << 8) | out[6], 64);

  // The library finds the same header when it probes a program stream.
  ORN_REQUIRE_FIXTURE(mpg, "mpeg2.mpg");
  const Bytes probed = FixtureExtradata("mpeg2.mpg", AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(probed.empty()) << "no private data in the program stream's video";
  CExtradataParser again(probed.data(), probed.size());
  Bytes out2(probed.size());
  EXPECT_EQ(again.ParseMPEGSequenceHeader(out2.data(), out2.size()), 22u);
  EXPECT_EQ(Bytes(out2.begin(), out2.begin() + 22), Bytes(out.begin(), out.begin() + 22));
}

TEST(ExtradataParserTest, MalformedAndTruncatedHeadersGiveNothing) {
  // width 720, height 576, aspect 2, rate 3, bit rate, then a marker bit of 0.
  const Bytes badMarker = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xC0, 0x00};
  CExtradataParser bad(badMarker.data(), badMarker.size());
  Bytes out(64);
  EXPECT_EQ(bad.ParseMPEGSequenceHeader(out.data(), out.size()), 0u);

  // A header announcing an intra matrix, cut short: no read beyond the cut (ASan), no header.
  const Bytes withMatrix = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x02, 0x10, 0x10, 0x10};
  for (std::size_t len = 0; len <= withMatrix.size(); ++len) {
    std::unique_ptr<BYTE[]> exact(new BYTE[len ? len : 1]);
    if (len) std::memcpy(exact.get(), withMatrix.data(), len);
    CExtradataParser parser(exact.get(), len);
    EXPECT_EQ(parser.ParseMPEGSequenceHeader(out.data(), out.size()), 0u) << len;
  }
}

// A real stream cut at every length of its first 40 bytes: never more than was given, nothing below a whole
// header.
TEST(ExtradataParserTest, RealHeaderCutShortGivesNoMoreThanItHolds) {
  ORN_REQUIRE_FIXTURE(m2v, "mpeg2.m2v");
  const Bytes es = FixtureBytes("mpeg2.m2v");
  ASSERT_GE(es.size(), 40u);
  Bytes out(64);
  for (std::size_t len = 0; len < std::min<std::size_t>(es.size(), 40); ++len) {
    std::unique_ptr<BYTE[]> exact(new BYTE[len ? len : 1]);
    if (len) std::memcpy(exact.get(), es.data(), len);
    CExtradataParser parser(exact.get(), len);
    const std::size_t written = parser.ParseMPEGSequenceHeader(out.data(), out.size());
    EXPECT_LE(written, len);
    if (len < 12) {
      EXPECT_EQ(written, 0u) << len;
    }
  }
}

TEST(ExtradataParserTest, StartCodesAreFoundInOrder) {
  const Bytes data = {0xFF, 0, 0, 1, 0xB3, 0x12, 0, 0, 0, 1, 0xB5, 0, 0, 1};
  CExtradataParser parser(data.data(), data.size());
  BYTE code = 0;
  ASSERT_TRUE(parser.NextMPEGStartCode(code));
  EXPECT_EQ(code, 0xB3);
  ASSERT_TRUE(parser.NextMPEGStartCode(code));
  EXPECT_EQ(code, 0xB5);
  EXPECT_FALSE(parser.NextMPEGStartCode(code));  // 00 00 01 with nothing after it
}

}  // namespace
