#include "platform/base/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
