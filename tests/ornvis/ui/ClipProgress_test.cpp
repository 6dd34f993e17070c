/*
 * Checks the arithmetic behind a clip's progress display: the time text, the slider's place, the
 * time a click seeks to and the action of each tick. Place and seek time are the same proportion
 * taken in opposite directions, both held to the ends of the bar. The functions get all they need
 * as arguments, so the rows can run in any order.
 */
#include "ornvis/ui/ClipProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Times count units of 100 nanoseconds, ten million to the second.
constexpr std::int64_t kSecond = 10000000;

// Part seconds are cut off, not rounded, and a negative position shows as zero. Hours are taken
// modulo 24, so 25 hours read 01:00:00.
TEST(ClipProgress, TimeTextShowsHoursMinutesSecondsWithHoursWrappingAtADay) {
  struct Row {
    std::int64_t position, duration;
    const char* text;
  };
  const Row rows[] = {
      {65 * kSecond, (3600 + 2 * 60 + 5) * kSecond, "00:01:05 / 01:02:05"},
      {0, 0, "00:00:00 / 00:00:00"},
      {kSecond - 1, 25 * 3600 * kSecond, "00:00:00 / 01:00:00"},
      {(23 * 3600 + 59 * 60 + 59) * kSecond, 24 * 3600 * kSecond, "23:59:59 / 00:00:00"},
      {-5 * kSecond, 10 * kSecond, "00:00:00 / 00:00:10"},
  };
  for (const Row& row : rows) EXPECT_EQ(ClipTimeText(row.position, row.duration), row.text) << row.text;
  EXPECT_STREQ(kClipTimeInitialText, "00:00:00/00:00:00");
}

TEST(ClipProgress, SliderPlaceFollowsThePositionWithinTheBar) {
  const std::int64_t d = 60 * kSecond;
  EXPECT_EQ(ClipSliderPlace(0, d, 500), 0);
  EXPECT_EQ(ClipSliderPlace(d / 2, d, 500), 250);
  EXPECT_EQ(ClipSliderPlace(d, d, 500), 500);
  EXPECT_EQ(ClipSliderPlace(d + kSecond, d, 500), 500);  // a position read just past the end
  EXPECT_EQ(ClipSliderPlace(d / 2, 0, 500), 0);
  // Multiplying this position by 500 first would overflow 64 bits. Half of the odd maximum is
  // rounded down, so the exact place is just under 250 and is cut to 249.
  EXPECT_EQ(ClipSliderPlace(std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::max(), 500), 249);
}

TEST(ClipProgress, SeekTimeIsHeldToTheClipForMarginClicks) {
  const std::int64_t d = 90 * kSecond;
  struct Row {
    int place;
    std::int64_t time;
  };
  const Row rows[] = {{500, d}, {250, d / 2}, {0, 0}, {-7, 0}, {612, d}, {499, d * 499 / 500}};
  for (const Row& row : rows) EXPECT_EQ(ClipSeekTime(row.place, d, 500), row.time) << row.place;
  EXPECT_EQ(ClipSeekTime(250, 0, 500), 0);
  EXPECT_EQ(ClipSeekTime(250, d, 0), 0);  // a bar without range divides by nothing
}

TEST(ClipProgress, TickRewindsAtTheEndOnlyWithABannerAndNoFreshPauseOrPlay) {
  const std::int64_t d = 10 * kSecond;
  struct Row {
    ClipTickInput in;
    ClipTick expected;
  };
  // Rewind needs a position at or past the duration, a banner shown, and neither paused nor
  // resumed set.
  const Row rows[] = {
      {{d, d, d, true, false, false}, ClipTick::Rewind},
      {{d + 1, d, d, true, false, false}, ClipTick::Rewind},
      {{d, d, d, false, false, false}, ClipTick::Show},  // the graph's end event loops it
      {{d, d, d, true, true, false}, ClipTick::Show},
      {{d, d, d, true, false, true}, ClipTick::Show},  // play pressed at the end: the next tick rewinds
      {{d / 2, d, d, true, false, false}, ClipTick::Show},
      {{0, d, d, true, false, false}, ClipTick::ShowZero},
      {{d / 2, d, 0, true, false, false}, ClipTick::ShowZero},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecideClipTick(row.in), row.expected)
        << row.in.position << " banner " << row.in.bannerShown << " paused " << row.in.paused << " resumed "
        << row.in.resumed;
  }
}

}  // namespace
