/*
 * Checks the embedded language texts and the lookups on top of them. Some tests parse the texts
 * directly and compare their keys; others call LoadLanguage, which replaces the one current table
 * that GetLangString and GetLangStringByKey read, and look at what those return. That table and
 * g_nLanguageId are shared by the whole process, so a test loads the language it needs before it
 * looks texts up.
 */
#include "ornvis/ui/Language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "ornvis/ui/LanguageResources.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/LanguageText.h"
#include "ornvis/ui/StringTable.h"

namespace {

// A text that is not found gives E_POINTER and an empty map, so the caller has to look at hr to
// tell it from a text without entries.
LanguageStringMap ParseEmbedded(int id, HRESULT* hr) {
  std::u16string text;
  LanguageStringMap strings;
  *hr = FindLanguageResource(id, text) ? ParseLanguageText(text.c_str(), strings) : E_POINTER;
  return strings;
}

std::set<std::string> KeysOf(const LanguageStringMap& strings) {
  std::set<std::string> keys;
  for (const auto& [key, value] : strings) keys.insert(key);
  return keys;
}

TEST(LanguageTexts, EveryLanguageHoldsTheSameKeysAsEnglishWithTextsOfItsOwn) {
  HRESULT hr = E_FAIL;
  LanguageStringMap english = ParseEmbedded(ID_LANGUAGE_ENGLISH, &hr);
  ASSERT_EQ(hr, S_OK);
  // A new text has to be added to every language and counted here.
  ASSERT_EQ(english.size(), 139u);
  EXPECT_EQ(english.count("\xEF\xBB\xBFIDS_EMPTY"), 1u) << "the first key carries the byte-order mark";
  // Every key of the string table has a text.
  for (UINT id = IDS_FIRST_STRING; id <= IDS_LAST_STRING; ++id) EXPECT_EQ(english.count(LoadStringKey(id)), 1u) << id;
  for (const LanguageEntry& e : LanguageTable) {
    if (e.id == ID_LANGUAGE_ENGLISH) continue;
    LanguageStringMap other = ParseEmbedded(e.id, &hr);
    EXPECT_EQ(hr, S_OK) << e.name;
    EXPECT_EQ(KeysOf(other), KeysOf(english)) << e.name;
    // Translated, not copied: most texts differ from the English ones (names like "Webcam" may not).
    int same = 0;
    // The operator[] adds a key that english lacks, so after a failed key comparison an extra key
    // of one language would also show up as missing from the next ones.
    for (const auto& [key, text] : other) same += english[key] == text;
    EXPECT_LT(same, 25) << e.name;
  }
}

TEST(LanguageTexts, TextsOtherCodeReliesOnReadAsWritten) {
  ASSERT_EQ(LoadLanguage("English"), S_OK);
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_ERROR"), "Error: ");
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_CONTACTDEVELOPER"), "Contact the developer for help!");
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_CPU"), "CPU");
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_TRAYWINDOW"), "Tray window: ");
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_NOWEBCAM"), "No webcam for capture");
  EXPECT_EQ(GetLangStringByKey("IDS_TXT_NEWVERSIONSTARTED"),
            "New version of Ornvis (%s) is available. Do you wish to download it?");
  // Formats keep their one argument in every language.
  for (const LanguageEntry& e : LanguageTable) {
    ASSERT_EQ(LoadLanguage(e.name), S_OK) << e.name;
    EXPECT_NE(GetLangStringByKey("IDS_TXT_NEWVERSIONSTARTED").find("%s"), std::string::npos) << e.name;
    EXPECT_EQ(GetLangStringByKey("IDS_TEXT_ERROR").back(), ' ') << e.name;
  }
}

TEST(LanguageLookup, StringIdsAndMissingKeys) {
  ASSERT_EQ(LoadLanguage("Deutsch"), S_OK);
  EXPECT_EQ(g_nLanguageId, ID_LANGUAGE_GERMAN);
  EXPECT_EQ(GetLangString(IDS_TT_SELECTWEBCAM), "Wählen Sie Ihre Webcam");
  EXPECT_EQ(LoadStringKey(103), "IDS_TT_SELECTWEBCAM");
  EXPECT_EQ(LoadStringKey(183), "IDS_TEXT_DRIVERNAMEEXISTS");
  EXPECT_EQ(LoadStringKey(240), "IDS_TEXT_FACEBOOK_PARAMETERS");
  EXPECT_EQ(GetLangString(240), "Einstellungen für Übertragungen auf Facebook");
  EXPECT_EQ(GetLangString(102), "#EMPTY");
  EXPECT_EQ(GetLangString(241), "#EMPTY");
  // The stored key starts with the byte-order mark, so the plain name finds nothing.
  EXPECT_EQ(GetLangStringByKey("IDS_EMPTY"), "#EMPTY");
  EXPECT_EQ(GetLangStringByKey(""), "#EMPTY");
  EXPECT_EQ(GetLangStringByKey("IDS_NO_SUCH_KEY"), "#EMPTY");
}

TEST(LanguageLookup, FailedLoadsLeaveNoTexts) {
  ASSERT_EQ(LoadLanguage("English"), S_OK);
  EXPECT_EQ(LoadLanguage("english"), E_INVALIDARG) << "names compare exactly";
  // The failed load has dropped the English texts instead of keeping them.
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_CPU"), "#EMPTY");
  EXPECT_EQ(LoadLanguage(""), E_INVALIDARG);
  SetLanguageResourceFinder([](int, std::u16string&) { return false; });
  EXPECT_EQ(LoadLanguage("русский"), E_POINTER);
  // Russian is already the current language id although its text could not be found.
  EXPECT_EQ(g_nLanguageId, ID_LANGUAGE_RUSSIAN);
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_CPU"), "#EMPTY");
  // The finder is process-wide: without this reset the loads after it, here and in later tests,
  // would fail.
  SetLanguageResourceFinder({});
  EXPECT_EQ(LoadLanguage("русский"), S_OK);
  EXPECT_EQ(GetLangStringByKey("IDS_TEXT_CPU"), "ЦП");
}

TEST(LanguageTable, IdsMenusAndNames) {
  int id = 0;
  EXPECT_EQ(GetLanguageId("Português", &id), S_OK);
  EXPECT_EQ(id, ID_LANGUAGE_PORTUGUESE);
  EXPECT_EQ(GetLanguageId("Portugues", &id), E_INVALIDARG);
  EXPECT_EQ(GetLanguageId("English", nullptr), E_INVALIDARG);
  EXPECT_EQ(GetMainMenuId(ID_LANGUAGE_UKRAINIAN), 163);
  EXPECT_EQ(GetMainMenuId(12345), 143);
  EXPECT_EQ(GetTrayMenuId(129, ID_LANGUAGE_GERMAN - ID_LANGUAGE_ENGLISH), 158);
  // The second argument is an offset from the English id; with 60 the base menu 129 comes back
  // unchanged.
  EXPECT_EQ(GetTrayMenuId(129, 60), 129);
}

TEST(LanguageLookup, ReadersOnOtherThreadsSurviveLanguageChanges) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string text = GetLangString(IDS_TEXT_ERROR);
        // A reader may catch the table between two languages and get #EMPTY; otherwise the text
        // ends in a blank whichever language is loaded.
        EXPECT_TRUE(text == "#EMPTY" || text.back() == ' ') << text;
      }
    });
  }
  for (int round = 0; round < 40; ++round) {
    for (const LanguageEntry& e : LanguageTable) LoadLanguage(e.name);
  }
  stop = true;
  for (auto& r : readers) r.join();
}

}  // namespace
