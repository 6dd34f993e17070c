// The process table read for real: a program is found by its executable file's exact name.
#include "service/ProcessFinder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/support/AsUser.h"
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

// Starts the program file as the given user (root: as this process's user); the pid once the program runs.
pid_t StartProgramAs(uid_t user, const fs::path& program) {
  const pid_t pid = user == 0 ? StartChildProgram({program.string(), "30"}) : StartAsUser(user, [&] {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    return 127;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid > 0 && ExecutableNameOf(static_cast<DWORD>(pid), "") != program.filename() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

// The launcher serves its own user. As a user who is not root it cannot read the image of another user's
// process and goes by the kernel's name, which anyone may set: root's or another user's program of the name
// must still not be taken for this user's, while the user's own is.
TEST(ProcessFinder, FindsOnlyThisUsersProgramForAUserWhoIsNotRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run programs as users who are not root";
  struct Case {
    const char* whose;
    uid_t user;
    bool found;
  };
  const Case cases[] = {
      {"root's", 0, false}, {"another user's", kOtherTestUser, false}, {"the user's own", kTestUser, true}};
  const fs::path folder = fs::temp_directory_path() / ("finder-users-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path program = folder / "Ornvis";
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whose);
    const pid_t pid = StartProgramAs(c.user, program);
    ASSERT_GT(pid, 0);
    const DWORD expected = c.found ? static_cast<DWORD>(pid) : 0;
    EXPECT_EQ(RunAsUser(kTestUser, [&] { return Find("Ornvis", {pid}) == expected ? 0 : 1; }), 0);
    kill(pid, SIGKILL);
    ExitCodeOf(pid);
  }
  fs::remove_all(folder);
}
}  // namespace
