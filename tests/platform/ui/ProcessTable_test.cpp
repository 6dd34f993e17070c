/*
 * Checks the process snapshot against the running test process itself, and the name comparison
 * that counting relies on. The last test joins the two by giving this process a new name and
 * finding it in a fresh snapshot.
 */
#include "platform/ui/ProcessTable.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

TEST(ProcessTable, ListsThisProcessWithItsName) {
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  auto table = SnapshotProcesses();
  auto self = std::find_if(table.begin(), table.end(),
                           [](const ProcessEntry& e) { return e.th32ProcessID == static_cast<DWORD>(getpid()); });
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->szExeFile, comm);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
    return a.th32ProcessID < b.th32ProcessID;
  }));
}

// A whole ".exe" ending is ignored on either side and in any case, so ".exe" equals an empty name,
// while "Ornvis.ex" keeps its ending and differs from "Ornvis".
TEST(ProcessTable, NamesCompareWithoutCaseAndWithoutExe) {
  struct Case {
    const char* entry;
    const char* program;
    bool same;
  } cases[] = {
      {"Ornvis", "Ornvis.exe", true}, {"ornvis", "Ornvis.exe", true}, {"ORNVIS.EXE", "ornvis", true},
      {"Ornvis2", "Ornvis.exe", false}, {"Ornvi", "Ornvis", false},  {"Ornvis.ex", "Ornvis", false},
      {".exe", "", true},               {"Tagshift", "Ornvis", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProcessNamed(ProcessEntry{1, c.entry}, c.program), c.same) << c.entry << " vs " << c.program;
  }
  std::vector<ProcessEntry> table = {{4, "ornvis"}, {9, "bash"}, {12, "Ornvis"}, {20, "ORNVIS"}};
  // Entries 4, 12 and 20 match and "bash" does not, which gives 3.
  EXPECT_EQ(CountProcessesNamed(table, "Ornvis.exe"), 3);
}

TEST(ProcessTable, CountsAProcessThatRenamedItself) {
  char old[17] = {};
  // The kernel writes at most 16 bytes, terminator included, so the buffer is large enough.
  prctl(PR_GET_NAME, old);
  prctl(PR_SET_NAME, "ornvis");
  int counted = CountProcessesNamed(SnapshotProcesses(), "Ornvis.exe");
  prctl(PR_SET_NAME, old);
  // At least one, not exactly one, since other processes of that name may be running on the
  // machine.
  EXPECT_GE(counted, 1);
}

}  // namespace
