#include "splitter/IcyTitle.h"

#include <gtest/gtest.h>

namespace {

TEST(IcyTitle, TitlesFromMetadataBlocks) {
  const struct {
    std::string block;
    bool found;
    std::string title;
  } cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
      {"StreamTitle=\"Quoted\";", true, "Quoted"},
      {"StreamTitle=Bare", true, "Bare"},
      {"StreamTitle=;", false, ""},
      {"StreamTitle='';", false, ""},
      // A block that ends in the key has no title, and nothing past its end is read.
      {"StreamUrl='x';StreamTitle", false, ""},
      {"StreamTitle", false, ""},
      {std::string("StreamTitle='A\0B';", 18), true, std::string("A\0B", 3)},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    std::string title = "old";
    EXPECT_EQ(ParseIcyStreamTitle(c.block, &title), c.found);
    EXPECT_EQ(title, c.found ? c.title : "old");
  }
}

}  // namespace
