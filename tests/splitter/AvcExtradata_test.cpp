// Conversions of real codec configuration records, taken from small files ffmpeg makes, and of every
// truncation of them. Each input sits in a heap block of exactly its size, so ASan reports any read past it.
#include "splitter/AvcExtradata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MediaFixtures.h"
#include "splitter/NalScanner.h"

namespace {

using Bytes = std::vector<BYTE>;

// An MPEG2VIDEOINFO with room for `room` sequence-header bytes, and the units it holds.
struct Mp2vi {
  explicit Mp2vi(std::size_t room) : block(sizeof(MPEG2VIDEOINFO) + room) {}
  MPEG2VIDEOINFO* get() { return reinterpret_cast<MPEG2VIDEOINFO*>(block.data()); }
  // The 2-byte-length units of the sequence header; empty when they do not tile it exactly.
  std::vector<Bytes> Units() {
    std::vector<Bytes> units;
    const BYTE* p = reinterpret_cast<const BYTE*>(get()->dwSequenceHeader);
    std::size_t pos = 0;
    const std::size_t total = get()->cbSequenceHeader;
    while (pos + 2 <= total) {
      const std::size_t len = (p[pos] << 8) | p[pos + 1];
      if (pos + 2 + len > total) return {};
      units.emplace_back(p + pos + 2, p + pos + 2 + len);
      pos += 2 + len;
    }
    return pos == total ? units : std::vector<Bytes>{};
  }
  std::vector<BYTE> block;
};

// The input in a block of its own exact size.
std::unique_ptr<BYTE[]> Exact(const Bytes& bytes, std::size_t len) {
  std::unique_ptr<BYTE[]> copy(new BYTE[len ? len : 1]);
  if (len) std::memcpy(copy.get(), bytes.data(), len);
  return copy;
}

TEST(AvcExtradataTest, ConfigurationRecordFromMatroskaGivesLengthPrefixedParameterSets) {
  ORN_REQUIRE_FIXTURE(mkv, "h264.mkv");
  const Bytes avcc = FixtureExtradata("h264.mkv", AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(avcc.empty());
  ASSERT_EQ(avcc[0], 1);
  CProbedFile file(mkv);
  const AVCodecParameters* par = file.First(AVMEDIA_TYPE_VIDEO)->codecpar;

  Mp2vi out(avcc.size());
  ASSERT_EQ(ConvertAVCExtradata(avcc.data(), avcc.size(), out.get(), false), 0);
  // As the library reads the SPS (it adds its constraint flags above the low byte).
  EXPECT_EQ(out.get()->dwProfile, static_cast<DWORD>(par->profile & 0xFF));
  EXPECT_EQ(out.get()->dwLevel, static_cast<DWORD>(par->level));
  EXPECT_EQ(out.get()->dwFlags, 4u);  // x264 writes 4-byte NAL lengths
  const std::vector<Bytes> units = out.Units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0][0] & 0x1F, 7);  // SPS
  EXPECT_EQ(units[1][0] & 0x1F, 8);  // PPS
}

TEST(AvcExtradataTest, StartCodeFormGivesTheSameSetsAndKeepsTheZeroBeforeTheNextStartCode) {
  // The same encoder settings in MPEG-TS keep the parameter sets in start-code form.
  ORN_REQUIRE_FIXTURE(mkv, "h264.mkv");
  ORN_REQUIRE_FIXTURE(ts, "h264.ts");
  const Bytes avcc = FixtureExtradata("h264.mkv", AVMEDIA_TYPE_VIDEO);
  const Bytes annexb = FixtureExtradata("h264.ts", AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(avcc.empty());
  ASSERT_FALSE(annexb.empty());
  ASSERT_TRUE(IsAnnexBExtradata(annexb.data(), annexb.size()));

  Mp2vi fromRecord(avcc.size()), fromStartCodes(annexb.size());
  ASSERT_EQ(ConvertAVCExtradata(avcc.data(), avcc.size(), fromRecord.get(), false), 0);
  EXPECT_EQ(ConvertAVCExtradata(annexb.data(), annexb.size(), fromStartCodes.get(), false), -1);
  ASSERT_EQ(ConvertAVCExtradata(annexb.data(), annexb.size(), fromStartCodes.get(), true), 0);
  EXPECT_EQ(fromStartCodes.get()->dwFlags, 4u);
  const std::vector<Bytes> a = fromRecord.Units(), b = fromStartCodes.Units();
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(a.size(), 2u);
  Bytes spsWithZero = a[0];
  spsWithZero.push_back(0);  // x264 starts the PPS with 00 00 00 01
  EXPECT_EQ(b[0], spsWithZero);
  EXPECT_EQ(b[1], a[1]);
}

TEST(AvcExtradataTest, SpecimenRecordOf25ByteSpsAnd4BytePpsGives33Bytes) {
  Bytes record = {1, 0x64, 0x00, 0x1F, 0xFD, 0xE1, 0x00, 25};
  for (int i = 0; i < 25; ++i) record.push_back(i == 0 ? 0x67 : static_cast<BYTE>(i));
  record.insert(record.end(), {1, 0x00, 4, 0x68, 0xEE, 0x3C, 0x80});
  Mp2vi out(record.size());
  ASSERT_EQ(ConvertAVCExtradata(record.data(), record.size(), out.get(), false), 0);
  EXPECT_EQ(out.get()->cbSequenceHeader, 33u);
  EXPECT_EQ(out.get()->dwProfile, 0x64u);
  EXPECT_EQ(out.get()->dwLevel, 0x1Fu);
  EXPECT_EQ(out.get()->dwFlags, 2u);  // (0xFD & 3) + 1
  const BYTE* header = reinterpret_cast<const BYTE*>(out.get()->dwSequenceHeader);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 25);
  EXPECT_EQ(header[27], 0);
  EXPECT_EQ(header[28], 4);
  EXPECT_EQ(header[29], 0x68);
}

TEST(AvcExtradataTest, EveryTruncationAndOversizedLengthEndsCleanly) {
  struct Source {
    const char* fixture;
    AVMediaType type;
  };
  const Source sources[] = {{"h264.mkv", AVMEDIA_TYPE_VIDEO},
                            {"h264.ts", AVMEDIA_TYPE_VIDEO},
                            {"hevc.mp4", AVMEDIA_TYPE_VIDEO},
                            {"aac.mp4", AVMEDIA_TYPE_AUDIO},
                            {"vorbis.mkv", AVMEDIA_TYPE_AUDIO}};
  std::string missing;
  for (const Source& source : sources) {
    SCOPED_TRACE(source.fixture);
    if (FixtureForRow(source.fixture, &missing).empty()) continue;
    const Bytes full = FixtureExtradata(source.fixture, source.type);
    ASSERT_FALSE(full.empty());
    Mp2vi whole(full.size());
    const int wholeResult = ConvertAVCExtradata(full.data(), full.size(), whole.get(), true);
    const std::size_t wholeBytes = wholeResult == 0 ? whole.get()->cbSequenceHeader : 0;
    for (std::size_t len = 0; len < full.size(); ++len) {
      SCOPED_TRACE(len);
      auto input = Exact(full, len);
      Mp2vi out(len);
      const int result = ConvertAVCExtradata(input.get(), len, out.get(), true);
      if (result != 0) continue;
      EXPECT_LE(out.get()->cbSequenceHeader, len);
      // What is copied is whole units and never more than the complete record gives.
      EXPECT_LE(out.get()->cbSequenceHeader, wholeBytes + 1);
      if (out.get()->cbSequenceHeader) {
        EXPECT_FALSE(out.Units().empty());
      }
      Mp2vi mvc(len);
      (void)ParseMVCExtradata(input.get(), len, mvc.get());
      (void)HevcNalLengthSize(input.get(), len);
      CNalScanner scanner;
      for (int n = 0; n <= 4; ++n) {
        scanner.Init(input.get(), len, n);
        while (scanner.NextNAL()) EXPECT_LE(scanner.GetData() + scanner.GetDataLength(), input.get() + len);
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(AvcExtradataTest, OversizedLengthsAndCountsCopyNothingMissing) {
  // A record whose set claims 0xFFFF bytes and whose set count claims 31 sets copies nothing it does not have.
  const Bytes oversized = {1, 0x42, 0, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0x67, 0x42};
  auto input = Exact(oversized, oversized.size());
  Mp2vi out(oversized.size());
  ASSERT_EQ(ConvertAVCExtradata(input.get(), oversized.size(), out.get(), false), 0);
  EXPECT_EQ(out.get()->cbSequenceHeader, 0u);
}

TEST(AvcExtradataTest, NonRecordsAreRefusedUnlessStartCodesAreAllowed) {
  ORN_REQUIRE_FIXTURE(mp4, "aac.mp4");
  const Bytes aac = FixtureExtradata("aac.mp4", AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(aac.empty());
  ASSERT_NE(aac[0], 1);
  Mp2vi out(aac.size());
  out.get()->dwFlags = 77;
  EXPECT_EQ(ConvertAVCExtradata(aac.data(), aac.size(), out.get(), false), -1);
  EXPECT_EQ(out.get()->dwFlags, 77u);  // untouched
  EXPECT_EQ(ConvertAVCExtradata(aac.data(), aac.size(), out.get(), true), 0);
  EXPECT_EQ(out.get()->cbSequenceHeader, 0u);
}

TEST(AvcExtradataTest, HevcRecordsGiveTheirNalLengthSize) {
  std::string missing;
  for (const char* fixture : {"hevc.mp4", "hevc.mkv"}) {
    SCOPED_TRACE(fixture);
    if (FixtureForRow(fixture, &missing).empty()) continue;
    const Bytes hvcc = FixtureExtradata(fixture, AVMEDIA_TYPE_VIDEO);
    ASSERT_FALSE(hvcc.empty());
    EXPECT_FALSE(IsAnnexBExtradata(hvcc.data(), hvcc.size()));
    EXPECT_EQ(HevcNalLengthSize(hvcc.data(), hvcc.size()), 4);
    EXPECT_EQ(HevcNalLengthSize(hvcc.data(), 25), 0);  // too short to be a record
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

TEST(AvcExtradataTest, HevcStartCodeFormHasNoNalLengthSize) {
  const Bytes startCodes = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(HevcNalLengthSize(startCodes.data(), startCodes.size()), 0);
}

TEST(AvcExtradataTest, MvcBoxIsFoundOnlyWhenItFits) {
  // A configuration record followed by an "mvcC" box holding one 3-byte subset SPS.
  Bytes data = {1, 0x64, 0, 0x28, 0xFF, 0xE0, 0x00};
  const Bytes box = {0, 0, 0, 22, 'm', 'v', 'c', 'C', 1, 0x76, 0, 0x29, 0xFF, 0xE1, 0, 3, 0x6F, 0x76, 0x00, 0x00, 0, 0};
  data.insert(data.end(), box.begin(), box.end());
  Mp2vi out(data.size());
  ASSERT_EQ(ParseMVCExtradata(data.data(), data.size(), out.get()), S_OK);
  EXPECT_EQ(out.get()->dwProfile, 0x76u);
  EXPECT_EQ(out.get()->dwLevel, 0x29u);
  EXPECT_EQ(out.get()->dwFlags, 4u);
  ASSERT_EQ(out.Units().size(), 1u);
  EXPECT_EQ(out.Units()[0], (Bytes{0x6F, 0x76, 0x00}));

  Bytes noBox(data.begin(), data.begin() + 7);
  EXPECT_EQ(ParseMVCExtradata(noBox.data(), noBox.size(), out.get()), E_FAIL);
  Bytes notRecord = data;
  notRecord[0] = 0;
  EXPECT_EQ(ParseMVCExtradata(notRecord.data(), notRecord.size(), out.get()), E_FAIL);
  for (std::size_t len = 0; len < data.size(); ++len) {
    auto input = Exact(data, len);
    Mp2vi cut(len);
    if (ParseMVCExtradata(input.get(), len, cut.get()) == S_OK) {
      EXPECT_LE(cut.get()->cbSequenceHeader, len);
    }
  }
}

}  // namespace
