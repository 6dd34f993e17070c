/*
 * Feeds MakeAvcDecoderConfig runs of parameter sets, each set behind a two-byte length, and
 * compares the result with a record written out by hand or, for unusable input, expects it to be
 * empty.
 */
#include "outside/decoders/AvcDecoderConfig.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AvcDecoderConfigTest, ParameterSetsBecomeARecordWithTheirLengthSize) {
  const Bytes sps{0x67, 0x64, 0x00, 0x1F, 0xAC};
  const Bytes pps{0x68, 0xEE, 0x3C};
  Bytes units{0, 5};
  units.insert(units.end(), sps.begin(), sps.end());
  units.insert(units.end(), {0, 3});
  units.insert(units.end(), pps.begin(), pps.end());

  // Bytes 1 to 3 repeat the three bytes after the sps header byte. Length size 4 is stored as 4 -
  // 1 in the low two bits of byte 4, so size 2 below gives 0xFC | 1.
  const Bytes expected{1,    0x64, 0x00, 0x1F, 0xFC | 3, 0xE0 | 1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC,
                       1,    0,    3,    0x68, 0xEE,     0x3C};
  EXPECT_EQ(MakeAvcDecoderConfig(units.data(), units.size(), 4), expected);
  Bytes two = expected;
  two[4] = 0xFC | 1;
  EXPECT_EQ(MakeAvcDecoderConfig(units.data(), units.size(), 2), two);
}

TEST(AvcDecoderConfigTest, DamagedOrUnusableRunsGiveNothing) {
  const struct {
    const char* name;
    Bytes units;
    int lengthSize;
  } cases[] = {
      {"unit running past the end", {0, 9, 0x67, 0x64, 0x00, 0x1F}, 4},
      {"no sequence parameter set", {0, 3, 0x68, 0xEE, 0x3C}, 4},
      {"length size 3", {0, 4, 0x67, 0x64, 0x00, 0x1F}, 3},
      {"empty", {}, 4},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(MakeAvcDecoderConfig(c.units.data(), c.units.size(), c.lengthSize).empty()) << c.name;
}

}  // namespace
