#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>

TEST(Time, TickCountsNeverGoBackAndAgree) {
  const ULONGLONG first64 = GetTickCount64();
  ULONGLONG last = first64;
  for (int i = 0; i < 1000; ++i) {
    const ULONGLONG now = GetTickCount64();
    ASSERT_GE(now, last);
    last = now;
  }
  // The 32-bit count is the low half of the 64-bit one (it wraps, it does not saturate).
  const ULONGLONG before = GetTickCount64();
  const DWORD ticks = GetTickCount();
  const ULONGLONG after = GetTickCount64();
  EXPECT_LE(static_cast<DWORD>(ticks - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
}

TEST(Time, SleepLastsAtLeastTheTimeAsked) {
  const ULONGLONG start = GetTickCount64();
  Sleep(50);
  EXPECT_GE(GetTickCount64() - start, 50u);
  Sleep(0);  // Only yields.
}

TEST(Time, MonthAbbreviationsAreEnglishWhateverTheLocale) {
  // A non-English locale where the machine has one; the table must not care either way.
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
  }
  const char* expected[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_STREQ(EnglishMonthAbbreviation(month), expected[month - 1]) << "month " << month << " under " << chosen;
  }
  for (int month : {0, 13, -1}) EXPECT_STREQ(EnglishMonthAbbreviation(month), "") << month;
  std::setlocale(LC_ALL, "C");
}

TEST(Time, LocalTimeComesFromTheTestSourceUntilRestored) {
  SetLocalTimeSourceForTesting([] { return LocalTime{2026, 8, 7, 9, 5, 3, 5}; });
  const LocalTime fixed = GetLocalTimeNow();
  EXPECT_EQ(fixed.year, 2026);
  EXPECT_EQ(fixed.month, 8);
  EXPECT_EQ(fixed.day, 7);
  EXPECT_EQ(fixed.hour, 9);
  EXPECT_EQ(fixed.minute, 5);
  EXPECT_EQ(fixed.second, 3);
  EXPECT_EQ(fixed.dayOfWeek, 5);

  SetLocalTimeSourceForTesting({});
  // The real clock again, in the platform's numbering (month from 1, Sunday as 0), as localtime_r sees it
  // just before and just after (either, should midnight fall in between).
  auto calendar = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" +
           std::to_string(tm.tm_mday) + " " + std::to_string(tm.tm_wday);
  };
  const std::string before = calendar();
  const LocalTime real = GetLocalTimeNow();
  const std::string after = calendar();
  const std::string seen = std::to_string(real.year) + "-" + std::to_string(real.month) + "-" +
                           std::to_string(real.day) + " " + std::to_string(real.dayOfWeek);
  EXPECT_TRUE(seen == before || seen == after) << seen << " vs " << before;
  EXPECT_GE(real.hour, 0);
  EXPECT_LE(real.hour, 23);
}
