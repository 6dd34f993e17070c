/*
 * Checks how language codes and names are turned into one three-letter code, a display name and a
 * Windows locale identifier, and that the table in Iso639Table.h ends with its two special rows.
 * The cases also fix what comes back for input that matches nothing.
 */
#include "splitter/Languages.h"

#include <gtest/gtest.h>

#include "splitter/Iso639Table.h"

namespace {

TEST(LanguagesTest, NormalizeLanguageTable) {
  // A code in brackets counts and the first one wins, even the unknown xyz before eng. Text that
  // matches nothing comes back unchanged, like Director, but an unknown three-letter code is put
  // in lower case.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"de", "ger"},        {"DE", "ger"},           {"DEU", "ger"},        {"ger", "ger"},
      {"fra", "fre"},       {"sqi", "sqi"},          {"alb", "sqi"},        {"zho", "chi"},
      {"xyz", "xyz"},       {"XYZ", "xyz"},          {"xx", "xx"},          {"German", "ger"},
      {"gERMAN", "ger"},    {"Commentary [eng]", "eng"}, {"Director", "Director"}, {"Kommentar [DEU]", "ger"},
      {"Notes [xyz] [eng]", "xyz"}, {"und", "und"},  {"e", "e"},            {"", ""},
      {"Dutch; Flemish", "dut"},    {"Dutch", "Dutch"},  // the whole name field must match
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLanguage(c.in), c.out) << c.in;
}

TEST(LanguagesTest, NamesAndLocaleIdentifiers) {
  const struct {
    const char* code;
    const char* name;
    DWORD lcid;
  } cases[] = {
      {"fra", "French", 0x40C},  {"fre", "French", 0x40C},  {"ast", "Asturian", 0},  {"es", "Spanish", 0x40A},
      {"esp", "Spanish", 0x40A}, {"eng", "English", 0x409}, {"jpn", "Japanese", 0x411}, {"de", "German", 0x407},
      {"deu", "German", 0x407},  {"und", "Undetermined", 0}, {"mul", "Multiple languages", 0},
      {"---", "No subtitles", 0xFFFFFFFF}, {"english", "English", 0x409},  // longer: its first two letters
      {"x", "", 0},              {"", "", 0},               {"qqq", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageName(c.code), c.name) << c.code;
    EXPECT_EQ(LanguageLCID(c.code), c.lcid) << c.code;
  }
  EXPECT_EQ(LanguageCodeFromName("german"), "ger");
  EXPECT_EQ(LanguageCodeFromName("Spanish; Castilian"), "spa");
  // An unknown name gives an empty string here, whereas NormalizeLanguage hands its input back.
  EXPECT_EQ(LanguageCodeFromName("Klingon"), "");
}

TEST(LanguagesTest, TableEndsWithTheEmptyAndTheNoSubtitlesRows) {
  // This has to hold before the rows are read, because their indexes count back from the end.
  ASSERT_GT(kIso639RowCount, 480u);
  EXPECT_STREQ(kIso639Rows[kIso639RowCount - 2].code, "");
  EXPECT_STREQ(kIso639Rows[kIso639RowCount - 1].code, "---");
  EXPECT_EQ(kIso639Rows[kIso639RowCount - 1].lcid, 0xFFFFFFFFu);
}

}  // namespace
