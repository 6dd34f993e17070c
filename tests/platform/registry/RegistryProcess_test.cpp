// Several processes writing one hive at once: every write of every process is there afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RegistryFixture.h"
#include "platform/registry/Registry.h"

namespace {
constexpr int kWriters = 3;  // children, besides the parent
constexpr int kValues = 120;
const std::string kKey = "Software\\Ornvis\\Race";

std::string NameOf(int writer, int index) { return "w" + std::to_string(writer) + "_" + std::to_string(index); }

// Each value through its own open, set and close, as separate callers would; also overwrites one shared
// value and adds a key of its own, so writers meet on the same rows as well as side by side.
bool WriteAll(int writer) {
  bool ok = true;
  for (int i = 0; i < kValues; ++i) {
    ok = RegSetDword(HKEY_CURRENT_USER, kKey, NameOf(writer, i), DWORD(writer * 1000 + i)) == ERROR_SUCCESS && ok;
    ok = RegSetDword(HKEY_CURRENT_USER, kKey, "Last", DWORD(writer)) == ERROR_SUCCESS && ok;
    if (i % 20 == 0) {
      ok = RegSetString(HKEY_LOCAL_MACHINE, kKey + "\\" + NameOf(writer, i), "", "x") == ERROR_SUCCESS && ok;
    }
  }
  return ok;
}
}  // namespace

using RegistryProcessTest = RegistryFixture;

TEST_F(RegistryProcessTest, ProcessesWritingAtOnceLoseNothing) {
  // The parent's connections are open when it forks: each child must make its own.
  ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, kKey, "Last", 99), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, kKey, "", "x"), ERROR_SUCCESS);
  std::vector<pid_t> children;
  for (int writer = 1; writer <= kWriters; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(WriteAll(writer) ? 0 : 1);
    children.push_back(pid);
  }
  EXPECT_TRUE(WriteAll(0));
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed write";
  }

  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, kKey).size(), std::size_t{(kWriters + 1) * kValues + 1});
  for (int writer = 0; writer <= kWriters; ++writer) {
    for (int i = 0; i < kValues; ++i) {
      DWORD value = 0;
      ASSERT_EQ(RegGetDword(HKEY_CURRENT_USER, kKey, NameOf(writer, i), &value), ERROR_SUCCESS) << NameOf(writer, i);
      EXPECT_EQ(value, DWORD(writer * 1000 + i));
    }
  }
  DWORD last = 99;
  EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kKey, "Last", &last), ERROR_SUCCESS);
  EXPECT_LE(last, DWORD(kWriters));
  EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, kKey).size(), std::size_t((kWriters + 1) * (kValues / 20)));
}
