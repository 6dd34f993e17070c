#include "splitter/Mp4SampleTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "MediaFixtures.h"
#include "Mp4Patching.h"

namespace {

bool FitsInMemory(const std::vector<std::uint8_t>& bytes) {
  const Mp4ReadAt read = [&bytes](std::uint64_t at, void* buffer, std::size_t length) {
    if (at > bytes.size() || length > bytes.size() - at) return false;
    std::memcpy(buffer, bytes.data() + at, length);
    return true;
  };
  return Mp4SampleTablesFitFile(read, bytes.size());
}

constexpr std::uint32_t kHundredMillion = 100000000;

struct TableCase {
  const char* what;
  const char* fixture;
  std::function<bool(std::vector<std::uint8_t>*)> patch;  // false when the fixture lacks the box
  bool fits;
};

// Files as ffmpeg writes them fit, also cut short (a download in progress) or not MP4 at all; each table
// that declares far more samples (or entries) than the file holds is caught.
TEST(Mp4SampleTablesTest, TablesThatDeclareMoreThanTheFileHoldsAreCaught) {
  auto none = [](std::vector<std::uint8_t>*) { return true; };
  const TableCase cases[] = {
      {"plain", "h264_bframes.mp4", none, true},
      {"fragmented", "fragmented.mp4", none, true},
      {"faststart cut in half", "faststart.mp4", [](auto* b) { b->resize(b->size() / 2); return true; }, true},
      {"QuickTime", "gop.mov", none, true},
      {"not MP4", "h264.mkv", none, true},
      {"stts: 124 days of samples", "h264.mp4", [](auto* b) { return PatchBox(b, "stts", 16, 268000000); }, false},
      {"ctts count", "h264_bframes.mp4", [](auto* b) { return PatchBox(b, "ctts", 16, kHundredMillion); }, false},
      {"stsz: one size for all", "h264.mp4",
       [](auto* b) { return PatchBox(b, "stsz", 12, 16) && PatchBox(b, "stsz", 16, kHundredMillion); }, false},
      {"stsz: more sizes than the box holds", "h264.mp4", [](auto* b) { return PatchBox(b, "stsz", 16, 100000); },
       false},
      {"stsc: samples per chunk", "h264.mp4", [](auto* b) { return PatchBox(b, "stsc", 20, kHundredMillion); }, false},
      {"stco entries", "h264.mp4", [](auto* b) { return PatchBox(b, "stco", 12, kHundredMillion); }, false},
      {"trun samples", "fragmented.mp4", [](auto* b) { return PatchBox(b, "trun", 12, kHundredMillion); }, false},
      {"moov claiming more than the file", "faststart.mp4",
       [](auto* b) { return PatchBox(b, "moov", 0, 0x7FFFFFFF) && PatchBox(b, "stsc", 20, kHundredMillion); }, false},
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

}  // namespace
