/*
 * Checks the table that turns the library's format names into the short names and descriptions
 * shown to users, first by single lookups and then through the complete list built with it.
 */
#include "splitter/FormatNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

TEST(FormatNames, TableMapsHidesAndKeeps) {
  EXPECT_EQ(LookupFormatName("matroska,webm").shortName, "matroska");
  EXPECT_EQ(LookupFormatName("mov,mp4,m4a,3gp,3g2,mj2").description, "MPEG-4/QuickTime format");
  EXPECT_EQ(LookupFormatName("hevc").shortName, "rawvideo");
  EXPECT_EQ(LookupFormatName("u8").shortName, "rawaudio");
  EXPECT_EQ(LookupFormatName("image2pipe").shortName, "image2");
  // An empty short name marks a hidden format. One the table does not know, like flv below, keeps
  // its name and gets an empty description.
  EXPECT_EQ(LookupFormatName("tty").shortName, "");
  EXPECT_EQ(LookupFormatName("flv").shortName, "flv");
  EXPECT_EQ(LookupFormatName("flv").description, "");
}

TEST(FormatNames, ListHasEachShortNameOnceAndNoHiddenFormat) {
  const auto list = BuildFormatList();
  std::set<std::string> names;
  for (const auto& [name, description] : list) {
    // Several library formats share a short name, as hevc does with rawvideo, so the list has to
    // merge them; insert reports false for a repeated name.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_FALSE(description.empty()) << name;
  }
  for (const char* shown : {"matroska", "mp4", "rawvideo", "rawaudio", "image2", "mpegts", "avi"})
    EXPECT_EQ(names.count(shown), 1u) << shown;
  for (const char* hidden : {"tty", "ffmetadata", "h264", "s16le", "image2pipe"}) EXPECT_EQ(names.count(hidden), 0u);
  const auto raw = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.first == "rawvideo"; });
  ASSERT_NE(raw, list.end());
  EXPECT_EQ(raw->second, "raw video files");
}

}  // namespace
