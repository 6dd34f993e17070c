#include "ornvis/ui/ErrorText.h"

#include <gtest/gtest.h>

#include "ornvis/ui/Language.h"

namespace {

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

TEST(ErrorText, PrefixIsTranslatedAndTheContactLineIsShownButNotLogged) {
  ASSERT_EQ(LoadLanguage("English"), S_OK);
  ErrorBoxTexts box = ComposeErrorBox("Ornvis is already running.", 0, true);
  EXPECT_EQ(box.logged, "Error: Ornvis is already running.");
  EXPECT_EQ(box.shown, "Error: Ornvis is already running.\nContact the developer for help!");
  ASSERT_EQ(LoadLanguage("Українська"), S_OK);
  box = ComposeErrorBox("x", 0, false);
  EXPECT_EQ(box.logged, "Помилка: x");
  EXPECT_EQ(box.shown, box.logged);
}

}  // namespace
