/*
 * Feeds small UTF-16 texts to ParseLanguageText and compares its result code and the map it fills.
 * The texts are KEY=value entries closed by an END_OF_RESOURCE line; the cases cover that marker,
 * empty keys and values, repeated keys, and over-long keys and values. Keys and texts come back as
 * UTF-8.
 */
#include "ornvis/ui/LanguageText.h"

#include <gtest/gtest.h>

#include "platform/base/Unicode.h"

namespace {

struct ParseCase {
  const char* name;
  std::u16string text;
  HRESULT result;
  LanguageStringMap entries;
};

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

TEST(ParseLanguageText, Rules) {
  const std::string bom = "\xEF\xBB\xBF";
  const ParseCase cases[] = {
      {"entries end at CR LF", U("A=one\r\nB=two\r\nEND_OF_RESOURCE\r\n"), S_OK, {{"A", "one"}, {"B", "two"}}},
      {"the byte-order mark stays in the first key", U(bom + "IDS_EMPTY=x\r\nK=v\r\nEND_OF_RESOURCE\r\n"), S_OK,
       {{bom + "IDS_EMPTY", "x"}, {"K", "v"}}},
      {"a written \\r\\n ends a value and parsing goes on after it",
       U("A=first\\r\\nB=second\r\nEND_OF_RESOURCE\r\n"), S_OK, {{"A", "first"}, {"B", "second"}}},
      {"a later entry of a key wins", U("A=old\r\nA=new\r\nEND_OF_RESOURCE\r\n"), S_OK, {{"A", "new"}}},
      {"without the end marker nothing is loaded", U("A=one\r\nB=two\r\n"), S_OK, {}},
      {"entries after the end marker are not read", U("A=one\r\nEND_OF_RESOURCE\r\nB=two\r\n"), S_OK, {{"A", "one"}}},
      {"an empty key stops with E_FAIL and keeps what came before",
       U("A=one\r\n=orphan\r\nB=two\r\nEND_OF_RESOURCE\r\n"), E_FAIL, {{"A", "one"}}},
      {"an empty value stops with E_FAIL and keeps what came before", U("A=one\r\nB=\r\nC=three\r\nEND_OF_RESOURCE\r\n"),
       E_FAIL, {{"A", "one"}}},
      {"a value may hold '=' and non-Latin text", U("K=a=b Ошибка\r\nEND_OF_RESOURCE\r\n"), S_OK, {{"K", "a=b Ошибка"}}},
      {"a trailing blank belongs to the value", U("IDS_TEXT_ERROR=Error: \r\nEND_OF_RESOURCE\r\n"), S_OK,
       {{"IDS_TEXT_ERROR", "Error: "}}},
  };
  for (const ParseCase& c : cases) {
    LanguageStringMap strings;
    // E_FAIL does not empty the map: with A=one followed by an empty key, A is still there, so the
    // entries are compared whatever the result.
    EXPECT_EQ(ParseLanguageText(c.text.c_str(), strings), c.result) << c.name;
    EXPECT_EQ(strings, c.entries) << c.name;
  }
}

TEST(ParseLanguageText, NullTextIsInvalid) {
  LanguageStringMap strings;
  EXPECT_EQ(ParseLanguageText(nullptr, strings), E_INVALIDARG);
}

TEST(ParseLanguageText, LongKeysAndValuesAreCut) {
  std::u16string key(600, u'k');
  std::u16string value(5000, u'v');
  std::u16string text = key + u"=short\r\nA=" + value + u"\r\nEND_OF_RESOURCE\r\n";
  LanguageStringMap strings;
  ParseLanguageText(text.c_str(), strings);
  // These checks hold only while kMaxLanguageKey is at most 600 and kMaxLanguageValue at most
  // 5000; with higher limits nothing would be cut.
  EXPECT_EQ(strings.count(std::string(kMaxLanguageKey, 'k')), 1u);
  ASSERT_EQ(strings.count("A"), 1u);
  EXPECT_EQ(strings["A"], std::string(kMaxLanguageValue, 'v'));
}

TEST(ParseLanguageText, AfterACutValueParsingResumesRightAfterItsEqualsSign) {
  // The rest of the long value up to the next '=' is read as the next key (cut to its limit).
  std::u16string text = u"A=" + std::u16string(4100, u'v') + u"\r\nB=b\r\nEND_OF_RESOURCE\r\n";
  LanguageStringMap strings;
  EXPECT_EQ(ParseLanguageText(text.c_str(), strings), S_OK);
  EXPECT_EQ(strings.size(), 2u);
  // The 4100 v's, the line break and the B before the next '=' are read as one key. The cut drops
  // its tail, so b is stored under a run of v's and no key B exists.
  EXPECT_EQ(strings.count("B"), 0u);
  EXPECT_EQ(strings.at(std::string(kMaxLanguageKey, 'v')), "b");
}

}  // namespace
