/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, for valid text and for
 * damaged input. Bad input never makes a conversion fail as a whole: the unusable parts turn into
 * U+FFFD and the good characters around them are kept.
 */
#include "platform/base/Unicode.h"

#include <gtest/gtest.h>

#include <string>

TEST(Unicode, RoundTripsEveryPlaneIncludingSurrogatePairs) {
  // ASCII, Latin-1, Cyrillic, CJK, the last BMP character before the surrogates, an emoji, the highest code point.
  const std::string utf8 = "A\xC3\xA9\xD0\x96\xE4\xB8\xAD\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  const std::u16string utf16 = u"A\u00E9\u0416\u4E2D\uD7FF\U0001F600\U0010FFFF";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  // The non-BMP characters really are stored as pairs, as the wide fields and files expect.
  const std::u16string emoji = Utf8ToUtf16("\xF0\x9F\x98\x80");
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00, which gives D83D DE00.
  ASSERT_EQ(emoji.size(), 2u);
  EXPECT_EQ(emoji[0], 0xD83D);
  EXPECT_EQ(emoji[1], 0xDE00);
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(Unicode, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // Each rejected byte gives its own U+FFFD, so a bad sequence yields as many as it has bytes: the
  // truncated E4 B8 gives two. A good byte after a bad lead is not swallowed, as C3 followed by
  // "A" shows.
  const Case cases[] = {
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte NUL", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at the end", "ab\xE4\xB8", u"ab\uFFFD\uFFFD"},
      {"lead byte followed by ASCII", "\xC3" "A", u"\uFFFDA"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.name;
}

TEST(Unicode, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::u16string in;
    std::string out;
  };
  // EF BF BD is U+FFFD in UTF-8. With two highs and a low, only the first high is replaced; the
  // second must still be free to pair with the low.
  const Case cases[] = {
      {"lone high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone low", std::u16string(1, char16_t{0xDE00}), "\xEF\xBF\xBD"},
      {"high then ASCII", std::u16string{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
      {"low before high", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs then a low", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << c.name;
}
