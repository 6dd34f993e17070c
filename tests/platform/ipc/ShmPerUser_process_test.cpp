// Two users on one machine at once: each has a frame section and its mutex under the program's own names,
// and neither sees, blocks or feeds the other's. Runs as root and drops to two unprivileged user ids.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"
#include "platform/ipc/ShmName.h"
#include "platform/ipc/ShmObject.h"
#include "tests/support/AsUser.h"
#include "tests/support/ScopedEnv.h"

namespace {
constexpr char kSection[] = "OrnFilterData";
constexpr char kMutex[] = "OrnFilterMutex";
constexpr std::size_t kFrameBytes = 32 + 64 * 48 * 3;
constexpr auto kRunFor = std::chrono::milliseconds(1500);

struct User {
  uid_t uid;
  BYTE mark;  // every pixel this user's writer writes
  std::string runtime;
};

void BecomeUser(const User& user) {
  setenv("XDG_RUNTIME_DIR", user.runtime.c_str(), 1);
  if (setgroups(0, nullptr) != 0 || setresgid(user.uid, user.uid, user.uid) != 0 ||
      setresuid(user.uid, user.uid, user.uid) != 0) {
    _exit(90);
  }
}

// Publishes frames filled with the user's mark, under the mutex, for the length of the test.
int RunWriter(const User& user) {
  auto mutex = CNamedMutex::Create(kMutex);
  auto section = CSharedSection::CreateNew(kSection, kFrameBytes);
  if (!mutex || !section) return 10;
  BYTE* view = section->Map(0, kFrameBytes, true);
  if (view == nullptr) return 11;
  const auto end = std::chrono::steady_clock::now() + kRunFor;
  while (std::chrono::steady_clock::now() < end) {
    if (mutex->Wait(10) == WAIT_TIMEOUT) continue;
    std::memset(view + 32, user.mark, kFrameBytes - 32);
    view[28] = 1;  // a frame is present
    mutex->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// Reads frames as a camera reader does; fails on any frame that is not entirely the user's own.
int RunReader(const User& user) {
  int frames = 0;
  const auto end = std::chrono::steady_clock::now() + kRunFor;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto mutex = CNamedMutex::Open(kMutex);
    auto section = CSharedSection::OpenExisting(kSection);
    if (!mutex || !section || section->RealSize() != kFrameBytes) continue;
    const BYTE* view = section->Map(0, kFrameBytes, false);
    if (view == nullptr || mutex->Wait(40) == WAIT_TIMEOUT) continue;
    bool own = true;
    const bool present = view[28] != 0;
    for (std::size_t i = 32; present && i < kFrameBytes; ++i) own = own && view[i] == user.mark;
    mutex->Release();
    CSharedSection::Unmap(const_cast<BYTE*>(view), kFrameBytes);
    if (!present) continue;
    if (!own) return 20;
    ++frames;
  }
  return frames > 0 ? 0 : 21;
}

// The other user tries to take the names first: the machine-wide names the objects once had, and the
// files under this user's runtime folder (which it cannot even enter).
int OccupyNames(const User& other) {
  const std::string prefix = std::getenv("ORNVIS_SHM_PREFIX") ? std::getenv("ORNVIS_SHM_PREFIX") : "";
  for (const char* name : {kSection, kMutex, "OrnvisVCam"}) {
    const int fd = shm_open(("/" + prefix + name).c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) return 30;
    if (ftruncate(fd, 4096) != 0) return 31;
    close(fd);
    const std::string theirs = other.runtime + "/ornvis-shm/" + prefix + name;
    if (open(theirs.c_str(), O_RDWR | O_CREAT, 0666) >= 0 || errno != EACCES) return 32;
  }
  return 0;
}

pid_t Start(const User& user, int (*body)(const User&), const User& arg) {
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeUser(user);
    _exit(body(arg));
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ShmPerUser : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "dropping to two user ids needs root";
    char base[] = "/tmp/ornvis-users.XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    m_base = base;
    ASSERT_EQ(chmod(m_base.c_str(), 0711), 0);
    for (User& user : m_users) {
      user.runtime = m_base + "/" + std::to_string(user.uid);
      ASSERT_EQ(mkdir(user.runtime.c_str(), 0700), 0);
      ASSERT_EQ(chown(user.runtime.c_str(), user.uid, user.uid), 0);
    }
  }
  void TearDown() override {
    if (m_base.empty()) return;
    std::filesystem::remove_all(m_base);
    const std::string prefix = std::getenv("ORNVIS_SHM_PREFIX") ? std::getenv("ORNVIS_SHM_PREFIX") : "";
    for (const char* name : {kSection, kMutex, "OrnvisVCam"}) shm_unlink(("/" + prefix + name).c_str());
  }
  User m_users[2] = {{61001, 0x11, {}}, {61002, 0x22, {}}};
  std::string m_base;
};
}  // namespace

TEST_F(ShmPerUser, EachUsersReaderSeesOnlyItsOwnWriter) {
  std::vector<pid_t> children;
  for (const User& user : m_users) {
    children.push_back(Start(user, RunWriter, user));
    children.push_back(Start(user, RunReader, user));
  }
  for (pid_t child : children) EXPECT_EQ(ExitCode(child), 0);
}

TEST_F(ShmPerUser, NamesTakenFirstByTheOtherUserStopNeitherUser) {
  EXPECT_EQ(ExitCode(Start(m_users[1], OccupyNames, m_users[0])), 0);
  std::vector<pid_t> children;
  for (const User& user : m_users) {
    children.push_back(Start(user, RunWriter, user));
    children.push_back(Start(user, RunReader, user));
  }
  for (pid_t child : children) EXPECT_EQ(ExitCode(child), 0);
}

// As a user who is not root: an object under a program's name in the user's own object folder that root or
// another user put there is neither opened, mapped nor locked, and stays as it was; an object of the user's
// own there is opened. (For such a user the kernel already refuses another's object of mode 0600; one that
// others may write is refused by its mode.)
TEST_F(ShmPerUser, ObjectsPutThereByOthersAreRefusedAndTheUsersOwnOpened) {
  constexpr char kPlanted[] = "planted before the user came";
  struct Case {
    const char* whose;
    uid_t owner;
    mode_t mode;
    bool opened;
  };
  const User& user = m_users[0];
  const Case cases[] = {
      {"root's", 0, 0600, false},
      {"root's, open to all", 0, 0666, false},
      {"another user's", m_users[1].uid, 0600, false},
      {"another user's, open to all", m_users[1].uid, 0666, false},
      {"the user's own", user.uid, 0600, true},
  };
  CScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", user.runtime.c_str());
  // The user makes the folder; root's own look-up refuses it, being not root's.
  ASSERT_EQ(RunAsUser(user.uid, [] { return ShmObjectFolder().empty() ? 1 : 0; }), 0);
  const std::string folder = user.runtime + "/ornvis-shm";
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whose);
    const std::string name = "OrnPlanted" + std::to_string(++number);
    const std::string path = folder + ShmObjectName(name);
    std::ofstream(path, std::ios::binary) << kPlanted;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    // Exit code 0: as expected; 1: opened when it should not be, or refused when it should not; 2: mapped or
    // locked although refused.
    const int result = RunAsUser(user.uid, [&] {
      errno = 0;
      const int fd = OpenShmObject(name, O_RDWR);
      if (fd >= 0) close(fd);
      if (c.opened) return fd >= 0 ? 0 : 1;
      if (fd >= 0 || errno != EACCES) return 1;
      return CSharedSection::OpenExisting(name) == nullptr && CNamedMutex::Open(name) == nullptr ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), kPlanted);
    unlink(path.c_str());
  }
}
