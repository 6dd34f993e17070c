// The settings turned into the subtitle choice rules: tokens by mode and languages, and each token's flags.
#include "splitter/SubtitleSelectors.h"

#include <gtest/gtest.h>

namespace {
using Tokens = std::list<std::string>;

// Neighbouring separators produce no empty entries, so a list made only of separators is empty.
TEST(SubtitleSelectorsTest, LanguageListsAreCutAtEverySeparator) {
  EXPECT_EQ(SplitLanguageList("eng, ger;;fre  jpn"), (Tokens{"eng", "ger", "fre", "jpn"}));
  EXPECT_TRUE(SplitLanguageList(" ,; ").empty());
}

// Without subtitle languages the audio languages stand in, and in mode 2 the two differ: borrowed
// ones give "f" then "d", the user's own give "d" then "!h". Only mode 3 uses the selector string;
// the unknown mode 7 gives just "*:off".
TEST(SubtitleSelectorsTest, TokensFollowTheModeAndWhoseLanguagesTheyAre) {
  struct Case {
    int mode;
    Tokens sub, audio;
    Tokens expected;
  } cases[] = {
      {0, {"eng"}, {"eng"}, {"*:off"}},
      {1, {}, {"eng"}, {"*:eng|f", "*:*|f", "*:off"}},
      {1, {"ger"}, {"eng"}, {"*:ger|f", "*:*|f", "*:off"}},
      {2, {}, {"eng"}, {"*:eng|f", "*:eng|d", "*:*|f", "*:*|d", "*:off"}},
      {2, {"ger", "eng"}, {}, {"*:ger|d", "*:ger|!h", "*:eng|d", "*:eng|!h", "*:*|f", "*:*|d", "*:off"}},
      {3, {"ger"}, {}, {"eng:ger|f", "*:*@Signs", "*:off"}},
      {7, {"ger"}, {}, {"*:off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(SubtitleSelectorTokens(c.mode, c.sub, c.audio, "eng:ger|f *:*@Signs"), c.expected);
  }
}

// A "!" gives the complement of the letters' bits: "h" is 0x08, so "!h" is 0xF7, and "f" in mode 1
// is 0x82, so "!f" is 0x7D. Leading junk is skipped, two-letter codes become three-letter ones, a
// missing audio part means "*", and the unknown letter x adds nothing.
TEST(SubtitleSelectorsTest, EachTokenGivesItsLanguagesFlagsAndTrackName) {
  struct Case {
    const char* token;
    int mode;
    const char* audio;
    const char* subtitle;
    DWORD flags;
    const char* track;
  } cases[] = {
      {"*:eng|f", 1, "*", "eng", 0x82, ""},
      {"*:eng|f", 2, "*", "eng", 0x02, ""},
      {"*:*|d", 2, "*", "*", 0x81, ""},
      {"*:eng|d", 2, "*", "eng", 0x01, ""},
      {"*:eng|!h", 2, "*", "eng", 0xF7, ""},
      {"*:eng|!f", 1, "*", "eng", 0x7D, ""},
      {"*:eng|dfnh", 3, "*", "eng", 0x8F, ""},
      {"ger:eng@Signs", 3, "ger", "eng", 0, "Signs"},
      {"eng", 3, "*", "eng", 0, ""},
      {"*:off", 2, "*", "off", 0, ""},
      {"  ?? de:fr|x", 3, "ger", "fre", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const auto parsed = ParseSubtitleSelectors({c.token}, c.mode);
    ASSERT_EQ(parsed.size(), 1u);
    const SubtitleSelector& s = parsed.front();
    EXPECT_EQ(s.audioLanguage, c.audio);
    EXPECT_EQ(s.subtitleLanguage, c.subtitle);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.trackNameMatch, c.track);
  }
  // Tokens without a language are dropped rather than turned into match-all selectors.
  EXPECT_TRUE(ParseSubtitleSelectors({"|!", "::", ""}, 2).empty());
}
}  // namespace
