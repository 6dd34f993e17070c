/*
 * Opens fixture files with the library and checks how chapters are read from the container and
 * then replaced by a cue sheet held in the "cuesheet" metadata entry. ChaptersFromContext fills
 * the vector first, and ApplyCueSheet then works on that vector and on the same context's
 * metadata. Its result tells whether the sheet was taken.
 */
#include "splitter/Chapters.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"

namespace {

// A missing entry reads as an empty text, so a test can compare it without a null check.
std::string Meta(const AVFormatContext* ctx, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, 0);
  return e ? e->value : "";
}

TEST(ChaptersTest, CueSheetOfAFlacFileBecomesItsChapters) {
  ORN_REQUIRE_FIXTURE(path, "cue.flac");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  std::vector<DemuxerChapter> chapters = ChaptersFromContext(file.ctx());
  ASSERT_TRUE(ApplyCueSheet(file.ctx(), &chapters));
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].id, 0);
  EXPECT_EQ(chapters[0].title, "01. Intro");
  EXPECT_EQ(chapters[0].start, 0);
  EXPECT_EQ(chapters[1].id, 1);
  EXPECT_EQ(chapters[1].title, "02. Guest - Song");
  // A frame is 1/75 s: 15 / 75 = 0.2 s, which is 2000000 units of 100 ns.
  EXPECT_EQ(chapters[1].start, 2000000);  // 15 frames
  EXPECT_EQ(chapters[1].end, chapters[1].start);
  EXPECT_EQ(Meta(file.ctx(), "title"), "Live");
  EXPECT_EQ(Meta(file.ctx(), "artist"), "The Band");
}

TEST(ChaptersTest, ContainerTextsAndChaptersStayWhenTheSheetIsNotUsable) {
  ORN_REQUIRE_FIXTURE(path, "chapters.mkv");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  std::vector<DemuxerChapter> chapters = ChaptersFromContext(file.ctx());
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].title, "Opening");
  EXPECT_EQ(chapters[1].start, 1000000);
  EXPECT_EQ(chapters[1].end, 2000000);

  EXPECT_FALSE(ApplyCueSheet(file.ctx(), &chapters));  // no sheet at all
  // av_dict_set copies the text, and with flags 0 it replaces an entry already there.
  av_dict_set(&file.ctx()->metadata, "cuesheet", "FILE a WAVE\nTRACK 01 AUDIO\nFILE b WAVE\n", 0);
  EXPECT_FALSE(ApplyCueSheet(file.ctx(), &chapters));  // two FILE lines
  EXPECT_EQ(chapters.size(), 2u);

  av_dict_set(&file.ctx()->metadata, "title", "Kept", 0);
  av_dict_set(&file.ctx()->metadata, "cuesheet", "TITLE Other\nPERFORMER P\nFILE a WAVE\nTRACK 05 AUDIO\n", 0);
  EXPECT_TRUE(ApplyCueSheet(file.ctx(), &chapters));
  // The sheet's single track replaces both container chapters; nothing is merged.
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].title, "05. Title 05");
  EXPECT_EQ(Meta(file.ctx(), "title"), "Kept");  // only missing entries are filled
  EXPECT_EQ(Meta(file.ctx(), "artist"), "P");
}

}  // namespace
