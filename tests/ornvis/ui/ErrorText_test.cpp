/*
 * Checks how an error message is built: a number is filled into the text, text from outside is cut
 * to fit a box, and a translated prefix is added. The composed box has two forms, one to show and
 * one to log.
 */
#include "ornvis/ui/ErrorText.h"

#include <gtest/gtest.h>

#include "ornvis/ui/Language.h"

namespace {

// The first integer conversion takes the argument and the rest is copied, apart from %% becoming a
// single percent sign. In %0xX the conversion is %0x, so the last X stays as text. A %s stays too,
// as there is no string to fill it.
TEST(ErrorText, OneIntegerConversionIsFilledAndEveryOtherPercentStaysText) {
  struct Case {
    const char* text;
    int arg;
    const char* expected;
  } cases[] = {
      {"raw 100% with %i", 0, "raw 100% with %i"},  // arg 0: the text as it is
      {"CoCreateInstance(CLSID_SystemDeviceEnum) error: 0x%X", static_cast<int>(0x80040154), "CoCreateInstance(CLSID_SystemDeviceEnum) error: 0x80040154"},
      {"CoCreateInstance(CLSID_VideoInputDeviceCategory) error: %0xX", static_cast<int>(0x80004005),
       "CoCreateInstance(CLSID_VideoInputDeviceCategory) error: 80004005X"},
      {"code %d", -5, "code -5"},
      {"%d and %d", 7, "7 and %d"},
      {"file C:%s\\x %d", 3, "file C:%s\\x 3"},
      {"load %i%%", 12, "load 12%"},
      {"%08x", 255, "000000ff"},
      {"%n %p %s", 1, "%n %p %s"},
      {"ends with %", 1, "ends with %"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatErrorText(c.text, c.arg), c.expected) << c.text;
}

TEST(ErrorText, AnOutsideTextIsCutToWhatABoxShowsAtAWholeCharacter) {
  const std::string cyrillic = "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0";  // two bytes a letter
  std::string lines;
  // 30 lines of 5 bytes are only 150 bytes, so the line limit does the cutting here, not the byte
  // limit.
  for (int i = 0; i < 30; ++i) lines += "line\n";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"short: as it is", "error 400", "error 400"},
      {"exactly the limit", std::string(kBoxTextBytes, 'a'), std::string(kBoxTextBytes, 'a')},
      {"one byte more", std::string(kBoxTextBytes + 1, 'a'), std::string(kBoxTextBytes, 'a') + " [...]"},
      // 999 single bytes, then a letter of two bytes across the limit: the letter goes whole.
      {"a letter across the limit", std::string(kBoxTextBytes - 1, 'a') + cyrillic,
       std::string(kBoxTextBytes - 1, 'a') + " [...]"},
      {"too many lines", lines, lines.substr(0, 5 * kBoxTextLines - 1) + " [...]"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutForBox(c.text), c.expected) << c.what;
}

TEST(ErrorText, PrefixIsTranslatedAndTheContactLineIsShownButNotLogged) {
  ASSERT_EQ(LoadLanguage("English"), S_OK);
  ErrorBoxTexts box = ComposeErrorBox("Ornvis is already running.", 0, true);
  EXPECT_EQ(box.logged, "Error: Ornvis is already running.");
  EXPECT_EQ(box.shown, "Error: Ornvis is already running.\nContact the developer for help!");
  // The prefix follows the language loaded when the box is composed, so the same process now gives
  // the Ukrainian word.
  ASSERT_EQ(LoadLanguage("Українська"), S_OK);
  box = ComposeErrorBox("x", 0, false);
  EXPECT_EQ(box.logged, "Помилка: x");
  EXPECT_EQ(box.shown, box.logged);
}

}  // namespace
