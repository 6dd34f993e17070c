#include "splitter/ByteParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ByteParserTest, ReadsBitsMostSignificantFirst) {
  const std::vector<BYTE> bytes = {0xAB, 0xCD, 0xEF};
  CByteParser p(bytes.data(), bytes.size());
  EXPECT_EQ(p.BitRead(4), 0xAu);
  EXPECT_EQ(p.BitRead(12), 0xBCDu);
  EXPECT_EQ(p.BitRead(1), 1u);
  EXPECT_EQ(p.BitRead(7), 0x6Fu);
  EXPECT_EQ(p.RemainingBits(), 0);
}

TEST(ByteParserTest, ReadsPastTheEndGiveZerosWithoutTouchingMemoryBeyond) {
  // A heap block of exactly three bytes: ASan reports any read beyond it.
  auto* bytes = new BYTE[3]{0xFF, 0xFF, 0xFF};
  CByteParser p(bytes, 3);
  EXPECT_EQ(p.BitRead(20), 0xFFFFFu);
  EXPECT_EQ(p.BitRead(8), 0xF0u);  // four real bits, four zero bits
  EXPECT_LT(p.RemainingBits(), 0);
  EXPECT_EQ(p.BitRead(25), 0u);
  EXPECT_GE(p.RemainingBits(), -8);  // the position stops 8 bits past the end
  delete[] bytes;
}

TEST(ByteParserTest, UnusableBuffersGiveAnEmptyReader) {
  const BYTE byte = 0xFF;
  for (CByteParser p : {CByteParser(nullptr, 4), CByteParser(&byte, 0x10000000), CByteParser(&byte, 0)}) {
    EXPECT_EQ(p.RemainingBits(), 0);
    EXPECT_EQ(p.BitRead(8), 0u);
  }
}

}  // namespace
