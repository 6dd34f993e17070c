#include "platform/base/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/AsUser.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// Every test gets a folder of its own; the variables it sets get their old values back afterwards.
class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
  }
  CTempFolder m_folder{"ornvis-folders"};
  std::string m_root;
  CScopedEnv m_env;
};
}  // namespace

TEST_F(KnownFolders, RoamingFolderFollowsXdgConfigHomeThenHome) {
  const std::string config = m_root + "/config/deep";
  m_env.Set("XDG_CONFIG_HOME", config.c_str());
  m_env.Set("HOME", (m_root + "/home").c_str());
  EXPECT_EQ(GetRoamingAppDataFolder(false), config);
  EXPECT_FALSE(fs::exists(config));
  EXPECT_EQ(GetRoamingAppDataFolder(true), config);
  EXPECT_TRUE(fs::is_directory(config));

  // Unset, empty or relative: XDG says to ignore it, so the folder is HOME's .config.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    m_env.Set("XDG_CONFIG_HOME", value);
    EXPECT_EQ(GetRoamingAppDataFolder(false), m_root + "/home/.config") << (value ? value : "(unset)");
  }
  m_env.Set("HOME", nullptr);
  EXPECT_EQ(GetRoamingAppDataFolder(true), "");
}

TEST_F(KnownFolders, MachineFoldersFollowOrnvisRoot) {
  const std::string machine = m_root + "/machine";
  m_env.Set("ORNVIS_ROOT", machine.c_str());
  EXPECT_EQ(GetMachineFolder(false), machine);
  EXPECT_EQ(GetCommonAppDataFolder(true), machine + "/ProgramData");
  EXPECT_TRUE(fs::is_directory(machine + "/ProgramData"));
  EXPECT_EQ(GetSystemMachineFolder(false), machine);
  m_env.Set("ORNVIS_ROOT", nullptr);
  EXPECT_EQ(GetSystemMachineFolder(false), "/var/lib/ornvis");
}

TEST_F(KnownFolders, MachineFolderFallsBackToTheUsersDataWhereTheSystemsCannotBeWritten) {
  // As a user who is not root (dropped to nobody in a child when the test runs as root).
  const std::string data = m_root + "/data";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(77);
    if (access("/var/lib/ornvis", W_OK) == 0 || (access("/var/lib/ornvis", F_OK) != 0 && access("/var/lib", W_OK) == 0))
      _exit(77);  // this user may write the system's folder: no fallback to see
    unsetenv("ORNVIS_ROOT");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (GetMachineFolder(false) != data + "/ornvis") _exit(1);
    if (GetCommonAppDataFolder(false) != data + "/ornvis/ProgramData") _exit(2);
    if (GetSystemMachineFolder(false) != "/var/lib/ornvis") _exit(3);
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    if (GetMachineFolder(false) != "/home/someone/.local/share/ornvis") _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this user may write /var/lib/ornvis, or cannot drop to nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: machine folder, 2: common data folder, 3: system folder, 4: HOME fallback";
}

TEST_F(KnownFolders, RuntimeFolderFollowsXdgRuntimeDir) {
  const std::string run = m_root + "/run";
  m_env.Set("XDG_RUNTIME_DIR", run.c_str());
  EXPECT_EQ(GetRuntimeFolder(true), run);
  EXPECT_TRUE(fs::is_directory(run));
}

TEST_F(KnownFolders, FallbackRuntimeFolderIsPrivate) {
  m_env.Set("XDG_RUNTIME_DIR", nullptr);
  const std::string expected = "/tmp/ornvis-" + std::to_string(getuid());
  // Made (or found) private, even when it had been left open to others.
  if (fs::is_directory(expected)) chmod(expected.c_str(), 0755);
  ASSERT_EQ(GetRuntimeFolder(true), expected);
  struct stat st {};
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(KnownFolders, FallbackRuntimeFolderPlantedByOthersIsRefused) {
  // Plant what another user could leave where the fallback folder goes, in a /tmp of a private mount namespace
  // so the real /tmp is never touched. That needs the right to make namespaces; skip where it is not given.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) {
      _exit(77);
    }
    unsetenv("XDG_RUNTIME_DIR");
    const std::string planted = "/tmp/ornvis-" + std::to_string(getuid());
    auto refused = [] { return GetRuntimeFolder(true).empty() && GetRuntimeFolder(false).empty(); };
    // A link to a folder elsewhere.
    if (symlink("/", planted.c_str()) != 0) _exit(78);
    if (!refused()) _exit(1);
    unlink(planted.c_str());
    // A folder that belongs to someone else (nobody).
    if (mkdir(planted.c_str(), 0777) != 0 || chown(planted.c_str(), 65534, 65534) != 0) _exit(78);
    if (!refused()) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a planted link was used, 2: a foreign folder was used, 78: setup failed";
}

// The private subfolders of the runtime folder (the shared objects', the attached fonts') as a user who is not
// root meets them: a folder of the name that root or another user made first is refused, the user's own is used.
TEST_F(KnownFolders, PrivateRuntimeSubfolderMadeByOthersIsRefusedForAUserWhoIsNotRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as users who are not root";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;  // 0: nothing planted
    bool used;
  };
  const Case cases[] = {
      {"made by root", 0, 0700, false},
      {"made by another user", kOtherTestUser, 0700, false},
      {"another user's, open to all", kOtherTestUser, 0777, false},
      {"the user's own", kTestUser, 0700, true},
      {"none yet: the user makes it", kTestUser, 0, true},
  };
  ASSERT_EQ(chmod(m_root.c_str(), 0711), 0);
  const std::string run = m_root + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(chown(run.c_str(), kTestUser, kTestUser), 0);
  m_env.Set("XDG_RUNTIME_DIR", run.c_str());
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "private-" + std::to_string(++number);
    const std::string folder = run + "/" + name;
    if (c.mode != 0) {
      ASSERT_EQ(mkdir(folder.c_str(), c.mode), 0);
      ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    const std::string expected = c.used ? folder : std::string();
    EXPECT_EQ(RunAsUser(kTestUser, [&] { return GetPrivateRuntimeSubfolder(name) == expected ? 0 : 1; }), 0);
  }
}

// The fallback runtime folder in the shared /tmp as a user who is not root meets it, in a /tmp of a private
// mount namespace: a folder under the user's name that root or another user made first is refused (it would
// hold the user's sockets and objects); the user's own is used, made private.
TEST_F(KnownFolders, FallbackRuntimeFolderOfOthersIsRefusedForAUserWhoIsNotRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as users who are not root";
  struct Case {
    uid_t owner;
    mode_t mode;  // 0: nothing planted
    bool used;
  };
  // Exit code n + 1 of the child: case n failed.
  static constexpr Case cases[] = {
      {0, 0700, false}, {0, 0777, false}, {kOtherTestUser, 0700, false}, {kOtherTestUser, 0777, false},
      {kTestUser, 0755, true}, {kTestUser, 0, true},
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) {
      _exit(77);
    }
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = "/tmp/ornvis-" + std::to_string(kTestUser);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      rmdir(folder.c_str());
      if (c.mode != 0 && (mkdir(folder.c_str(), c.mode) != 0 || chmod(folder.c_str(), c.mode) != 0 ||
                          chown(folder.c_str(), c.owner, c.owner) != 0)) {
        _exit(78);
      }
      const int result = RunAsUser(kTestUser, [&] {
        if (GetRuntimeFolder(true) != (c.used ? folder : std::string())) return 1;
        struct stat st {};
        return !c.used || (lstat(folder.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700) ? 0 : 2;
      });
      if (result != 0) _exit(static_cast<int>(i) + 1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "n: the table's n-th case (from 1) failed, 78: setup failed";
}
