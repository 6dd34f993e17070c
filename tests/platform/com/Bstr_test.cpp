/*
 * Checks the length-prefixed string type: how it lies in memory, how it is made from counted,
 * zero-terminated and UTF-8 text, and how null or oversized requests end. Each string a test
 * allocates is freed with SysFreeString by that same test.
 */
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// The byte count sits in the four bytes just before the address the pointer holds. Copying it out
// avoids reading a DWORD through a pointer to characters.
DWORD PrefixOf(BSTR text) {
  DWORD bytes;
  std::memcpy(&bytes, reinterpret_cast<const BYTE*>(text) - sizeof(DWORD), sizeof bytes);
  return bytes;
}
}  // namespace

TEST(Bstr, PrefixHoldsTheByteCountAndAZeroFollowsTheText) {
  const std::u16string cases[] = {u"", u"Ornvis", std::u16string(u"a\0b", 3), u"\U0001F600x", u"Камера"};
  for (const std::u16string& source : cases) {
    BSTR text = SysAllocStringLen(source.data(), static_cast<UINT>(source.size()));
    ASSERT_NE(text, nullptr);
    // The prefix counts bytes, not characters or code units: the emoji followed by "x" is three
    // code units, so 6. The closing zero is not counted.
    EXPECT_EQ(PrefixOf(text), source.size() * 2);
    EXPECT_EQ(SysStringLen(text), source.size());
    EXPECT_EQ(SysStringByteLen(text), source.size() * 2);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), source);
    EXPECT_EQ(text[source.size()], u'\0');
    SysFreeString(text);
  }
}

TEST(Bstr, ZeroTerminatedSourceStopsAtItsZero) {
  BSTR text = SysAllocString(u"Ornvis\0hidden");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 6u);
  SysFreeString(text);
}

TEST(Bstr, Utf8RoundTripKeepsEveryCharacter) {
  const std::string source = "Caméra Ornvis \xF0\x9F\x98\x80 русский";
  BSTR text = BstrFromUtf8(source);
  ASSERT_NE(text, nullptr);
  // 6 for the first word, 6 for the second, 2 for the emoji, 7 for the last and 3 spaces make 24.
  EXPECT_EQ(SysStringLen(text), 24u);  // the emoji takes two code units
  EXPECT_EQ(BstrToUtf8(text), source);
  SysFreeString(text);
}

TEST(Bstr, NullSourceGivesAZeroFilledString) {
  BSTR text = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  // Index 4 is included on purpose: it is the terminator after the four requested units.
  for (UINT i = 0; i <= 4; ++i) EXPECT_EQ(text[i], u'\0');
  SysFreeString(text);
}

TEST(Bstr, NullStringsAreHarmless) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  SysFreeString(nullptr);
}

TEST(Bstr, LengthWhoseByteCountOverflowsThePrefixIsRefused) {
  // 2^31 code units would need a byte count of 2^32, which the 4-byte prefix cannot hold.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  // Doubled in 32 bits this would wrap to 0xFFFFFFFE, so the length has to be checked before the
  // multiplication.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}
