#include "splitter/XiphLacing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MediaFixtures.h"

namespace {

using Bytes = std::vector<BYTE>;

TEST(XiphLacingTest, VorbisPrivateDataSplitsIntoItsThreeHeaders) {
  std::string missing;
  for (const char* fixture : {"vorbis.mkv", "vorbis.ogg"}) {
    SCOPED_TRACE(fixture);
    if (FixtureForRow(fixture, &missing).empty()) continue;
    const Bytes laced = FixtureExtradata(fixture, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(laced.empty()) << "the file has no Vorbis private data";
    std::vector<XiphPacket> packets;
    ASSERT_TRUE(SplitXiphLacing(laced.data(), laced.size(), &packets));
    ASSERT_EQ(packets.size(), 3u);
    // Identification, comment and setup headers: packet types 1, 3 and 5, each followed by "vorbis".
    const BYTE types[] = {1, 3, 5};
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(packets[i].size, 7u);
      EXPECT_EQ(packets[i].data[0], types[i]);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(packets[i].data + 1), 6), "vorbis");
    }
    EXPECT_EQ(packets[0].size, 30u);  // the identification header's fixed size
    EXPECT_EQ(packets[2].data + packets[2].size, laced.data() + laced.size());
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(XiphLacingTest, TruncatedLacingIsRefused) {
  ORN_REQUIRE_FIXTURE(path, "vorbis.mkv");
  const Bytes laced = FixtureExtradata("vorbis.mkv", AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(laced.empty()) << "the file has no Vorbis private data";
  std::vector<XiphPacket> packets;
  // Cut inside the size bytes or inside the second header: refused. Cut inside the last header: that
  // header is shorter, which lacing cannot tell.
  std::vector<XiphPacket> whole;
  ASSERT_TRUE(SplitXiphLacing(laced.data(), laced.size(), &whole));
  ASSERT_EQ(whole.size(), 3u);
  const std::size_t firstTwo = 1 + 1 + 1 + 30 + whole[1].size;
  for (std::size_t len = 0; len < laced.size(); ++len) {
    std::unique_ptr<BYTE[]> exact(new BYTE[len ? len : 1]);
    if (len) std::memcpy(exact.get(), laced.data(), len);
    const bool ok = SplitXiphLacing(exact.get(), len, &packets);
    EXPECT_EQ(ok, len >= firstTwo) << len;
    if (!ok) {
      EXPECT_TRUE(packets.empty());
    }
  }
}

// Sizes that claim more than the block holds.
TEST(XiphLacingTest, SizesBeyondTheBlockAreRefused) {
  std::vector<XiphPacket> packets;
  const Bytes oversized = {2, 255, 255, 255, 10, 1, 'a'};
  EXPECT_FALSE(SplitXiphLacing(oversized.data(), oversized.size(), &packets));
  const Bytes runaway = {1, 255, 255, 255};
  EXPECT_FALSE(SplitXiphLacing(runaway.data(), runaway.size(), &packets));
}

}  // namespace
