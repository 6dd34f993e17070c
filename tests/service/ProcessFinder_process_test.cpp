// The process table read for real: a program is found by its executable file's exact name.
#include "service/ProcessFinder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/ChildProgram.h"

namespace {
namespace fs = std::filesystem;

// The machine's table narrowed to this test's children: other copies of Ornvis may run on the machine.
DWORD Find(std::string_view name, std::initializer_list<pid_t> children) {
  std::vector<ProcessEntry> table;
  for (const ProcessEntry& entry : SnapshotProcesses())
    for (pid_t child : children)
      if (entry.th32ProcessID == static_cast<DWORD>(child)) table.push_back(entry);
  return FindProcessIn(table, name);
}

TEST(ProcessFinder, FindsAProgramByItsExactExecutableName) {
  const fs::path folder = fs::temp_directory_path() / ("finder-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // Copies of sleep under two names that differ only in case.
  const fs::path lower = folder / "ornvis";
  fs::copy_file("/bin/sleep", lower, fs::copy_options::overwrite_existing);
  const pid_t other = StartChildProgram({lower.string(), "30"});
  ASSERT_GT(other, 0);
  EXPECT_EQ(Find("Ornvis", {other}), 0u);
  EXPECT_EQ(Find("ornvis", {other}), static_cast<DWORD>(other));

  const fs::path exact = folder / "Ornvis";
  fs::copy_file("/bin/sleep", exact, fs::copy_options::overwrite_existing);
  const pid_t program = StartChildProgram({exact.string(), "30"});
  ASSERT_GT(program, 0);
  // A program whose file was replaced while it runs still counts.
  fs::remove(exact);
  EXPECT_EQ(Find("Ornvis", {other, program}), static_cast<DWORD>(program));
  EXPECT_EQ(Find("Ornvis.exe", {other, program}), 0u);

  for (pid_t pid : {other, program}) {
    kill(pid, SIGKILL);
    WaitForChildProgram(pid, std::chrono::seconds(5));
  }
  fs::remove_all(folder);
}
}  // namespace
