/*
 * Runs a table of cue sheet texts through CueSheet::Parse and compares the result code, the
 * sheet's own performer and title, and the chapter title and time of each track. A parsed sheet is
 * plain data, and CueChapterTitle builds the shown text from one of its tracks.
 */
#include "splitter/CueSheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The chapter is the finished text of CueChapterTitle, "NN. Performer - Title" or "NN. Title"; the
// time is in units of 100 ns.
struct ExpectedTrack {
  const char* chapter;
  REFERENCE_TIME time;
};

// The performer and title here are the sheet's, from the lines before FILE; those of a track show
// up only in its chapter text.
struct SheetCase {
  const char* what;
  const char* text;
  HRESULT result;
  const char* performer;
  const char* title;
  std::vector<ExpectedTrack> tracks;
};

TEST(CueSheetTest, SheetTable) {
  // Times are minutes:seconds:frames. 03:12:00 is 192 s, so 1920000000 units; 74 frames are 74 /
  // 75 s, or 9866666.67 units, cut to 9866666.
  const SheetCase cases[] = {
      {"two tracks, the last INDEX of a track counts",
       "PERFORMER X\nTITLE Y\nFILE a.flac WAVE\nTRACK 01 AUDIO\nTITLE Intro\nINDEX 01 00:00:00\n"
       "TRACK 02 AUDIO\nINDEX 00 03:10:20\nINDEX 01 03:12:00\n",
       S_OK, "X", "Y", {{"01. Intro", 0}, {"02. Title 02", 1920000000}}},
      {"frames are 1/75 s, rounded down", "FILE a WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:74\n", S_OK, "", "",
       {{"1. Title 1", 9866666}}},
      {"keywords in any case, quotes and CR LF trimmed",
       "performer \"The Band\"\r\ntitle 'Live'\r\nfile \"a.wav\" WAVE\r\n  track 03 AUDIO\r\n"
       "    title \"Song\"\r\n    performer \"Guest\"\r\n    INDEX 01 01:00:00\r\n",
       S_OK, "The Band", "Live", {{"03. Guest - Song", 600000000}}},
      {"a lower-case index line has no time", "FILE a WAVE\nTRACK 01 AUDIO\nindex 01 02:00:00\n", S_OK, "", "",
       {{"01. Title 01", 0}}},
      {"escaped inner quotes", "FILE a WAVE\nTRACK 01 AUDIO\nTITLE \"Say \\\"Hi\\\" now\"\n", S_OK, "", "",
       {{"01. Say \"Hi\" now", 0}}},
      {"malformed INDEX and unknown keywords", "REM GENRE Rock\nFILE a WAVE\nFLAGS DCP\nTRACK 07 AUDIO\n"
       "INDEX 01 xx:00:00\nISRC 123\n", S_OK, "", "", {{"07. Title 07", 0}}},
      {"a number no int holds is no time", "FILE a WAVE\nTRACK 01 AUDIO\nINDEX 01 99999999999:00:00\n", S_OK, "",
       "", {{"01. Title 01", 0}}},
      {"blanks after a colon are read past", "FILE a WAVE\nTRACK 01 AUDIO\nINDEX 01 01: 00:\t00\n", S_OK, "", "",
       {{"01. Title 01", 600000000}}},
      {"TITLE and PERFORMER after FILE but before a track change nothing",
       "FILE a WAVE\nTITLE Late\nPERFORMER Late\nTRACK 01 AUDIO\n", S_OK, "", "", {{"01. Title 01", 0}}},
      {"no FILE line: tracks are ignored", "TITLE Only\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n", S_OK, "", "Only",
       {}},
      {"empty sheet", "", S_OK, "", "", {}},
      {"a second FILE line refuses the sheet", "FILE a WAVE\nTRACK 01 AUDIO\nFILE b WAVE\nTRACK 02 AUDIO\n",
       E_FAIL, "", "", {{"01. Title 01", 0}}},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    CueSheet sheet;
    // A refused sheet is compared like the others: E_FAIL leaves what was read before the second
    // FILE line, here one track.
    EXPECT_EQ(sheet.Parse(c.text), c.result);
    EXPECT_EQ(sheet.performer, c.performer);
    EXPECT_EQ(sheet.title, c.title);
    // The loop below indexes both vectors, so a different count has to end the test here.
    ASSERT_EQ(sheet.tracks.size(), c.tracks.size());
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
      // The number is the zero-based position in the sheet, not the number written there: TRACK 07
      // standing alone has number 0, while its title still starts with "07".
      EXPECT_EQ(sheet.tracks[i].number, static_cast<int>(i));
      EXPECT_EQ(CueChapterTitle(sheet.tracks[i]), c.tracks[i].chapter);
      EXPECT_EQ(sheet.tracks[i].time, c.tracks[i].time);
    }
  }
}

}  // namespace
