// The recorder's and the broadcaster's status texts and the default bit rates.
#include "ornvis/ui/StreamTexts.h"

#include <gtest/gtest.h>

#include <clocale>

#include "include/BroadcastParameters.h"

namespace {

TEST(StreamTexts, RecordStatusUnitsAndDecimalPointInAnyLocale) {
  // A decimal comma locale, as GTK would set from the environment, must not change the text.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // The cases sit on the unit limits: 60 s and 1024 bytes keep the smaller unit, 61 s becomes 61 /
  // 60 = 1.02Min. 1048575 bytes still count as KB, though they round to 1024.00, and one byte more
  // gives 1.00MB.
  const struct {
    double seconds;
    long long bytes;
    const char* want;
  } cases[] = {
      {60, 1024, "60.00Sec, 1024.00B, 2"},    {61, 1025, "1.02Min, 1.00KB, 2"},
      {12.4, 1048575, "12.40Sec, 1024.00KB, 2"}, {0, 1048576, "0.00Sec, 1.00MB, 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRecordStatus(c.seconds, c.bytes, 2), c.want);
  // A null result means the locale could not be set, so there is nothing to undo. The setting is
  // process-wide, and "C" keeps the comma away from later tests.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(StreamTexts, QualityByStreamDelay) {
  // The delays are the first and last of each range: 2 to 9 is one word, 10 to 19 the next.
  const std::pair<int, const char*> cases[] = {{1, "exellent"}, {2, "good"},   {9, "good"},
                                               {10, "normal"},  {19, "normal"}, {20, "bad"}};
  for (const auto& [delay, word] : cases)
    EXPECT_EQ(FormatBroadcastStatus(StreamQualityOfDelay(delay), 2500), std::string(word) + ", 2500 Kb/s") << delay;
}

TEST(StreamTexts, DefaultBitratesByHeight) {
  const struct {
    int width, height, video, audio;
  } cases[] = {{0, 0, 2500, 131072},       {320, 240, 700, 65536},     {640, 360, 1000, 98304},
               {640, 480, 2000, 131072},   {1280, 720, 4000, 196608},  {1920, 1080, 6000, 196608},
               {2560, 1440, 13000, 196608}, {3840, 2160, 34000, 196608}};
  for (const auto& c : cases) {
    // A new block for each size, so nothing set for one case reaches the next. Size 0x0 also has
    // defaults, 2500 and 131072.
    BroadcastParameters block(nullptr, nullptr);
    block.iWidth = c.width;
    block.iHeight = c.height;
    EXPECT_EQ(GetDefaultVideoBitrate(block), c.video) << c.height;
    EXPECT_EQ(GetDefaultAudioBitrate(c.width, c.height), c.audio) << c.height;
  }
}

TEST(StreamTexts, VideoBitrateFieldIsBoundedAndDoubled) {
  // The doubled value must fit an int: 1073741823 gives 2147483646, while one more would give
  // 2147483648, past the limit of 2147483647.
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"1500", true, 3000}, {"0", false, 0},          {"", false, 0}, {"12a", false, 0},
               {"-5", false, 0},     {"1073741823", true, 2147483646}, {"1073741824", false, 0}};
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(ParseVideoBitrateField(c.text, value), c.ok) << c.text;
    // What value holds after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
