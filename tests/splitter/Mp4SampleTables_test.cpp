#include "splitter/Mp4SampleTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "MediaFixtures.h"
#include "Mp4Crafting.h"
#include "Mp4Patching.h"

namespace {

bool FitsInMemory(const std::vector<std::uint8_t>& bytes) {
  return Mp4SampleTablesFitFile(Mp4MemoryReader(bytes.data(), bytes.size(), 0), bytes.size());
}

constexpr std::uint32_t kHundredMillion = 100000000;

struct TableCase {
  const char* what;
  const char* fixture;
  std::function<bool(std::vector<std::uint8_t>*)> patch;  // false when the fixture lacks the box
  bool fits;
};

// Files as ffmpeg writes them fit, also cut short (a download in progress) or not MP4 at all; each table
// that declares far more samples (or entries) than the file holds is caught. Time entries alone make no index
// entries, so a time table that counts four months of samples costs nothing and passes; samples per chunk make
// entries only in raw sound, which the reader indexes chunk by chunk.
TEST(Mp4SampleTablesTest, TablesThatDeclareMoreThanTheFileHoldsAreCaught) {
  auto none = [](std::vector<std::uint8_t>*) { return true; };
  const TableCase cases[] = {
      {"plain", "h264_bframes.mp4", none, true},
      {"fragmented", "fragmented.mp4", none, true},
      {"faststart cut in half", "faststart.mp4", [](auto* b) { b->resize(b->size() / 2); return true; }, true},
      {"QuickTime", "gop.mov", none, true},
      {"raw sound in QuickTime", "pcm.mov", none, true},
      {"not MP4", "h264.mkv", none, true},
      {"stts: 124 days of samples", "h264.mp4", [](auto* b) { return PatchBox(b, "stts", 16, 268000000); }, true},
      {"ctts count", "h264_bframes.mp4", [](auto* b) { return PatchBox(b, "ctts", 16, kHundredMillion); }, false},
      {"stsz: one size for all", "h264.mp4",
       [](auto* b) { return PatchBox(b, "stsz", 12, 16) && PatchBox(b, "stsz", 16, kHundredMillion); }, false},
      {"stsz: more sizes than the box holds", "h264.mp4", [](auto* b) { return PatchBox(b, "stsz", 16, 100000); },
       false},
      {"stsc: samples per chunk", "pcm.mov", [](auto* b) { return PatchBox(b, "stsc", 20, kHundredMillion); }, false},
      {"stco entries", "h264.mp4", [](auto* b) { return PatchBox(b, "stco", 12, kHundredMillion); }, false},
      {"trun samples", "fragmented.mp4", [](auto* b) { return PatchBox(b, "trun", 12, kHundredMillion); }, false},
      {"moov claiming more than the file", "faststart.mp4",
       [](auto* b) { return PatchBox(b, "moov", 0, 0x7FFFFFFF) && PatchBox(b, "stsz", 12, 1) &&
                            PatchBox(b, "stsz", 16, kHundredMillion); }, false},
  };
  std::string missing;
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (FixtureForRow(c.fixture, &missing).empty()) continue;
    std::vector<std::uint8_t> bytes = FixtureBytes(c.fixture);
    ASSERT_TRUE(c.patch(&bytes));
    EXPECT_EQ(FitsInMemory(bytes), c.fits);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// Every way a file can make the reader index samples is counted, wherever the reader would find the table:
// 8 KB declaring 85 million samples is refused, the same file declaring a thousand fits.
TEST(Mp4SampleTablesTest, EveryKindOfTableIsCountedWhereverTheReaderFindsIt) {
  for (const mp4craft::HostileKind& kind : mp4craft::HostileKinds()) {
    SCOPED_TRACE(kind.what);
    EXPECT_FALSE(FitsInMemory(kind.make(8192, 85000000)));
    if (std::string(kind.what) != "chunk table longer than its box") {
      EXPECT_TRUE(FitsInMemory(kind.make(8192, 1000)));
    }
  }
  EXPECT_TRUE(FitsInMemory(mp4craft::PaddedTo(mp4craft::OneTrackMovie(1000), 8192)));
}

// The samples of all tracks and all fragments are counted together against the file: pieces that each fit a
// file of 256 KB do not fit it together. And no file may declare more than the reader's index can hold in a
// few hundred MB, however large it is.
TEST(Mp4SampleTablesTest, TheWholeFileIsCountedAgainstItsSizeAndOneLimit) {
  const std::uint64_t size = 256 * 1024;
  for (const mp4craft::HostileKind& kind : mp4craft::HostileKinds()) {
    const std::string what = kind.what;
    if (what != "four tracks" && what != "fragment runs") continue;
    SCOPED_TRACE(what);
    EXPECT_FALSE(FitsInMemory(kind.make(size, 3 * size)));
    EXPECT_TRUE(FitsInMemory(kind.make(size, size / 2)));
  }
  const std::uint64_t large = kMp4MaxSamples + kMp4MaxSamples / 5;
  EXPECT_FALSE(FitsInMemory(mp4craft::PaddedTo(mp4craft::OneTrackMovie(kMp4MaxSamples + 1), large)));
  EXPECT_TRUE(FitsInMemory(mp4craft::PaddedTo(mp4craft::OneTrackMovie(kMp4MaxSamples), large)));
  // One sample per byte of the file fits, and a little more for tiny files; twice as many does not.
  EXPECT_TRUE(FitsInMemory(mp4craft::PaddedTo(mp4craft::OneTrackMovie(size), size)));
  EXPECT_FALSE(FitsInMemory(mp4craft::PaddedTo(mp4craft::OneTrackMovie(2 * size), size)));
}

}  // namespace
