// The program's version is the one its build was given. This test builds the version's source with a version
// of its own (ORN_TEST_VERSION, from tests/ornvis/ui/CMakeLists.txt) that no source would write, so a version
// written by hand in the program shows here.
#include "ornvis/ui/ProgramVersion.h"

#include <gtest/gtest.h>

TEST(ProgramVersion, IsTheVersionTheBuildGaveInFourParts) {
  // Three numbers given: the fourth is 0.
  EXPECT_EQ(GetProgramVersionText(), std::string(ORN_TEST_VERSION) + ".0");
}
