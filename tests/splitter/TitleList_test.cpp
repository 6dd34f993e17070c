/*
 * Checks how Matroska editions become selectable titles. Assign takes the editions with the file's
 * start time and duration; GetTitleInfo then reports names and lengths, GetTitle the current
 * choice, and SetTitle changes it and hands out the chapters. Ordered editions are listed with
 * their own playing length but cannot be selected.
 */
#include "splitter/TitleList.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"

namespace {

// Chapter times are in nanoseconds, everything in REFERENCE_TIME is in 100 ns units; the two
// constants keep them apart.
constexpr std::int64_t kSecondNs = 1000000000;
constexpr REFERENCE_TIME kSecond = 10000000;

MatroskaEdition Edition(const char* title, bool ordered, bool flagDefault, std::vector<MatroskaChapterAtom> chapters) {
  MatroskaEdition e;
  e.title = title;
  e.ordered = ordered;
  e.flagDefault = flagDefault;
  e.chapters = std::move(chapters);
  return e;
}

// The name is allocated for the caller, who must release it with CoTaskMemFree.
std::string TakeName(WCHAR* name) {
  std::string text = name ? Utf16ToUtf8(name) : "(none)";
  CoTaskMemFree(name);
  return text;
}

std::string Name(const CTitleList& titles, int idx) {
  WCHAR* name = nullptr;
  return titles.GetTitleInfo(idx, nullptr, &name) == S_OK ? TakeName(name) : "(failed)";
}

TEST(TitleListTest, TitlesAreNamedWithTheLengthTheyPlay) {
  CTitleList titles;
  // A file of 1:30:45.9999999 starting at 2 s; the ordered edition plays 61 s of it.
  titles.Assign({Edition("", false, false, {{1, 0, -1, "a"}}), Edition("Director's Cut", false, false, {}),
                 Edition("", true, false, {{2, 10 * kSecondNs, 70 * kSecondNs, ""}, {3, 0, kSecondNs, ""}})},
                2 * kSecond, 54459999999LL);
  ASSERT_EQ(titles.GetNumTitles(), 3);
  // 54459999999 units are 5445.9999999 s, and the fraction is cut, not rounded: 01:30:45. The
  // ordered edition adds up its chapters instead, 60 s and 1 s.
  EXPECT_EQ(Name(titles, 0), "E: Edition 1 [01:30:45]");
  EXPECT_EQ(Name(titles, 1), "E: Director's Cut [01:30:45]");
  EXPECT_EQ(Name(titles, 2), "E: Edition 3 [00:01:01]");
  REFERENCE_TIME duration = 0;
  ASSERT_EQ(titles.GetTitleInfo(2, &duration, nullptr), S_OK);
  EXPECT_EQ(duration, 61 * kSecond);
  EXPECT_EQ(titles.GetTitleInfo(0, nullptr, nullptr), S_OK);
  for (int bad : {-1, 3, 100}) EXPECT_EQ(titles.GetTitleInfo(bad, &duration, nullptr), E_INVALIDARG) << bad;

  // A hostile file's chapters can add up past what 100 ns units hold: the length stops at the largest.
  titles.Assign({Edition("", true, false, std::vector<MatroskaChapterAtom>(120, {1, 0, INT64_MAX, ""}))}, 0, 0);
  // One INT64_MAX in nanoseconds still fits after division by 100. It takes the sum of 120 such
  // chapters to pass the limit.
  ASSERT_EQ(titles.GetTitleInfo(0, &duration, nullptr), S_OK);
  EXPECT_EQ(duration, INT64_MAX);
  EXPECT_FALSE(Name(titles, 0).empty());
}

// A default edition wins only if it is not ordered; otherwise the first unordered one is taken,
// and index 0 when there is none.
TEST(TitleListTest, TheFirstTitleIsTheDefaultEditionThatCanBePlayed) {
  const struct {
    const char* what;
    std::vector<MatroskaEdition> editions;
    int first;
  } rows[] = {
      {"no default", {Edition("", false, false, {}), Edition("", false, false, {})}, 0},
      {"the second is the default", {Edition("", false, false, {}), Edition("", false, true, {})}, 1},
      {"the default is ordered", {Edition("", true, true, {}), Edition("", false, false, {}), Edition("", false, true, {})}, 2},
      {"the first is ordered", {Edition("", true, false, {}), Edition("", false, false, {})}, 1},
      {"all are ordered", {Edition("", true, true, {}), Edition("", true, false, {})}, 0},
      {"no editions", {}, 0},
  };
  for (const auto& row : rows) {
    CTitleList titles;
    titles.Assign(row.editions, 0, kSecond);
    EXPECT_EQ(titles.GetTitle(), row.first) << row.what;
  }
}

TEST(TitleListTest, ChoosingATitleGivesItsChaptersAndAnOrderedOneIsRefused) {
  CTitleList titles;
  // The file runs from 1 s to 3 s.
  titles.Assign({Edition("", false, false, {{7, kSecondNs, -1, "One"}, {8, 2 * kSecondNs + 149, -1, "Two"}}),
                 Edition("", false, true, {{9, kSecondNs, 2 * kSecondNs + 50, "Whole"}}),
                 Edition("", true, false, {{10, 2 * kSecondNs, 3 * kSecondNs, ""}})},
                kSecond, 2 * kSecond);
  ASSERT_EQ(titles.GetTitle(), 1);
  std::vector<DemuxerChapter> chapters;
  ASSERT_EQ(titles.SetTitle(0, &chapters), S_OK);
  EXPECT_EQ(titles.GetTitle(), 0);
  ASSERT_EQ(chapters.size(), 2u);
  // A chapter without an end runs to the next one, the last to the end of the file; times to the nearest 100 ns.
  EXPECT_EQ(chapters[0].id, 7);
  EXPECT_EQ(chapters[0].title, "One");
  EXPECT_EQ(chapters[0].start, kSecond);
  // The second chapter starts 149 ns past 2 s, which rounds down to one unit. The first chapter's
  // end is that same rounded value, so no gap opens between them.
  EXPECT_EQ(chapters[0].end, 2 * kSecond + 1);
  EXPECT_EQ(chapters[1].start, 2 * kSecond + 1);
  // The file starts at 1 s and lasts 2 s, so its end is 3 s, not 2 s.
  EXPECT_EQ(chapters[1].end, 3 * kSecond);

  ASSERT_EQ(titles.SetTitle(1, &chapters), S_OK);
  ASSERT_EQ(chapters.size(), 1u);
  // 50 ns is exactly half a unit and rounds up.
  EXPECT_EQ(chapters[0].end, 2 * kSecond + 1);

  // Refused choices leave the title and the chapters as they were.
  EXPECT_EQ(titles.SetTitle(2, &chapters), TITLE_E_ORDERED_EDITION);
  for (int bad : {-1, 3}) EXPECT_EQ(titles.SetTitle(bad, &chapters), E_INVALIDARG) << bad;
  EXPECT_EQ(titles.GetTitle(), 1);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].title, "Whole");
}

}  // namespace
