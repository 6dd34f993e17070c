#include "splitter/TitleList.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "MediaFixtures.h"
#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"

namespace {

// Two editions as a modified library build would report them.
EditionCalls FakeEditions(int* current) {
  EditionCalls calls;
  calls.count = [](const AVFormatContext*) { return 2; };
  calls.current = [current](const AVFormatContext*) { return *current; };
  calls.setNext = [current](AVFormatContext*, int idx) {
    *current = idx;
    return true;
  };
  calls.get = [](const AVFormatContext*, int idx, lavf_compat::EditionInfo* info) {
    info->durationUs = idx == 0 ? 5445LL * 1000000 + 999999 : 61LL * 1000000;
    info->title = idx == 0 ? "" : "Director's Cut";
    return true;
  };
  return calls;
}

std::string TakeName(WCHAR* name) {
  std::string text = Utf16ToUtf8(name);
  CoTaskMemFree(name);
  return text;
}

TEST(TitleListTest, EditionsAreNamedWithTheirDuration) {
  AVFormatContext* ctx = avformat_alloc_context();
  int current = 0;
  CTitleList titles(ctx, true, FakeEditions(&current));
  EXPECT_EQ(titles.GetNumTitles(), 2);
  REFERENCE_TIME duration = 0;
  WCHAR* name = nullptr;
  ASSERT_EQ(titles.GetTitleInfo(0, &duration, &name), S_OK);
  EXPECT_EQ(duration, 54459999990LL);
  EXPECT_EQ(TakeName(name), "E: Edition 1 [01:30:45]");
  ASSERT_EQ(titles.GetTitleInfo(1, nullptr, &name), S_OK);
  EXPECT_EQ(TakeName(name), "E: Director's Cut [00:01:01]");
  EXPECT_EQ(titles.GetTitleInfo(1, nullptr, nullptr), S_OK);

  ASSERT_EQ(titles.SetTitle(1), S_OK);
  EXPECT_EQ(titles.GetTitle(), 1);
  EXPECT_EQ(ctx->duration, 61LL * 1000000);
  // Indexes outside the edition list are refused instead of read.
  for (int bad : {-1, 2, 100}) {
    EXPECT_EQ(titles.SetTitle(bad), E_INVALIDARG) << bad;
    EXPECT_EQ(titles.GetTitleInfo(bad, &duration, &name), E_INVALIDARG) << bad;
  }
  avformat_free_context(ctx);
}

TEST(TitleListTest, AnEditionLongerThanTheTimeUnitsHoldIsOfUnknownLength) {
  AVFormatContext* ctx = avformat_alloc_context();
  int current = 0;
  EditionCalls calls = FakeEditions(&current);
  calls.get = [](const AVFormatContext*, int, lavf_compat::EditionInfo* info) {
    info->durationUs = INT64_MAX / 2;  // a hostile file's header; ten times it does not fit
    return true;
  };
  CTitleList titles(ctx, true, calls);
  REFERENCE_TIME duration = 0;
  WCHAR* name = nullptr;
  ASSERT_EQ(titles.GetTitleInfo(0, &duration, &name), S_OK);
  EXPECT_EQ(duration, -1);
  EXPECT_FALSE(TakeName(name).empty());
  avformat_free_context(ctx);
}

TEST(TitleListTest, StockLibraryHasNoTitles) {
  ORN_REQUIRE_FIXTURE(mkvPath, "chapters.mkv");
  CProbedFile mkv(mkvPath);
  ASSERT_TRUE(mkv.ok());
  CTitleList matroska(mkv.ctx(), true);
  EXPECT_EQ(matroska.GetNumTitles(), 0);
  EXPECT_EQ(matroska.GetTitle(), 0);
  EXPECT_EQ(matroska.SetTitle(0), E_INVALIDARG);

  ORN_REQUIRE_FIXTURE(mp4Path, "h264.mp4");
  CProbedFile mp4(mp4Path);
  CTitleList other(mp4.ctx(), false);
  EXPECT_EQ(other.GetNumTitles(), 0);
  EXPECT_EQ(other.SetTitle(0), E_NOTIMPL);
  EXPECT_EQ(other.GetTitleInfo(0, nullptr, nullptr), E_NOTIMPL);
}

}  // namespace
