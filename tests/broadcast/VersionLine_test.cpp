// The library's version line shows the version its build was given. This test builds the line's source with
// a version of its own (ORN_TEST_VERSION, from tests/broadcast/CMakeLists.txt) that no source would write,
// so a version written by hand in the library shows here.
#include "broadcast/VersionLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "broadcast/BroadcastGlobals.h"

namespace {

std::vector<std::string> g_lines;

void Collect(void*, const char* text) { g_lines.emplace_back(text); }

// The version as the library shows it: four numbers, the missing ones 0.
std::string InFourParts(std::string version) {
  for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
  return version;
}

}  // namespace

TEST(VersionLine, ShowsTheVersionTheBuildGaveInFourParts) {
  g_CallbackLog = &Collect;
  g_flagStart = true;
  LogVersionLine("Record mode");
  LogVersionLine("Broadcast mode");
  g_flagStart = false;
  g_CallbackLog = nullptr;
  const std::string version = InFourParts(ORN_TEST_VERSION);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"BROADCAST.EXE VERSION: " + version + ", Record mode",
                                               "BROADCAST.EXE VERSION: " + version + ", Broadcast mode"}));
}
