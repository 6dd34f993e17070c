/*
 * Checks that Mp4FileIsFragmented tells a fragmented file from a plain one and answers false for a
 * missing or damaged one.
 */
#include "splitter/Mp4Fragments.h"

#include <gtest/gtest.h>

#include <fstream>

#include "MediaFixtures.h"

namespace {

TEST(Mp4Fragments, MovieExtendsBoxMarksAFragmentedFile) {
  ORN_REQUIRE_FIXTURE(fragmented, "fragmented.mp4");
  ORN_REQUIRE_FIXTURE(plain, "gop.mp4");
  EXPECT_TRUE(Mp4FileIsFragmented(fragmented));
  EXPECT_FALSE(Mp4FileIsFragmented(plain));
  EXPECT_FALSE(Mp4FileIsFragmented("/nonexistent.mp4"));
}

// Box sizes come from the file: a box that claims more than the file holds ends the walk.
TEST(Mp4Fragments, DamagedBoxesAreNoFragments) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_boxes.mp4";
  // After a whole 16-byte ftyp, moov claims 0xFFFFFFF0 bytes where 16 remain, so the mvex inside
  // it must not count.
  const unsigned char boxes[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0,
                                 0xFF, 0xFF, 0xFF, 0xF0, 'm', 'o', 'o', 'v', 0, 0, 0, 8, 'm', 'v', 'e', 'x'};
  // The temporary stream closes when this statement ends, so the bytes are written before the
  // check.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(boxes), sizeof boxes);
  EXPECT_FALSE(Mp4FileIsFragmented(path));
  // A size of 4 is smaller than the 8-byte header it has to cover.
  const unsigned char zeroSize[] = {0, 0, 0, 4, 'm', 'o', 'o', 'v'};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zeroSize), sizeof zeroSize);
  EXPECT_FALSE(Mp4FileIsFragmented(path));
}

}  // namespace
