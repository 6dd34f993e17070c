/*
 * Checks which files the shared memory layer accepts as its own objects. Tests plant files at the
 * path ShmObjectPath gives, or change the mode of the folder around them, then go through
 * OpenShmObject, CSharedSection and CNamedMutex to see what is opened, refused or replaced.
 * ShmNames supplies a name for each test and unlinks it at the end.
 */
#include "platform/ipc/ShmObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"
#include "platform/ipc/ShmName.h"
#include "tests/platform/ipc/ShmTestNames.h"

namespace {
constexpr char kPlanted[] = "planted by someone else";

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, mode_t mode) {
  std::ofstream(path, std::ios::binary) << kPlanted;
  // The mode given at creation is cut by the umask, so it is set explicitly afterwards.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}
}  // namespace

TEST(ShmObject, ObjectsLiveInAPrivateFolderOfTheUsersRuntimeFolder) {
  const std::string folder = ShmObjectFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/", 0), 0u) << folder;
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ShmObjectPath("OrnFilterData"), folder + ShmObjectName("OrnFilterData"));
}

TEST(ShmObject, AFolderOthersMayEnterGivesNoObjects) {
  ShmNames names;
  const std::string folder = ShmObjectFolder();
  ASSERT_FALSE(folder.empty());
  // The path was saved above because ShmObjectFolder answers with an empty string while the mode
  // is 0755, and the folder must be put back to 0700 through it.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(ShmObjectFolder(), "");
  EXPECT_EQ(CSharedSection::CreateNew(names.Make("s"), 64), nullptr);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  EXPECT_NE(CSharedSection::CreateNew(names.Make("s"), 64), nullptr);
}

// Whatever carries our name without being an object of ours is neither read nor written, and stays as it was.
TEST(ShmObject, ObjectsThatAreNotOursAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& scratch)> plant;
    bool needsRoot;
  };
  const Case cases[] = {
      {"a file others may read", [](const std::string& path, const std::string&) { WriteFile(path, 0644); }, false},
      {"a file without our write bit", [](const std::string& path, const std::string&) { WriteFile(path, 0400); }, false},
      {"a link to a file of ours",
       [](const std::string& path, const std::string& scratch) {
         // The target alone has the right owner and mode, so only the link can be the reason for
         // the refusal.
         WriteFile(scratch, 0600);
         ASSERT_EQ(symlink(scratch.c_str(), path.c_str()), 0);
       },
       false},
      {"another user's file",
       [](const std::string& path, const std::string&) {
         WriteFile(path, 0600);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    ShmNames names;
    const std::string name = names.Make("planted");
    const std::string path = ShmObjectPath(name);
    const std::string scratch = ShmObjectFolder() + "/scratch";
    c.plant(path, scratch);
    // Cleared so that a value left by planting cannot pass for the reason of the refusal.
    errno = 0;
    EXPECT_EQ(OpenShmObject(name, O_RDWR), -1);
    EXPECT_TRUE(errno == EACCES || errno == ELOOP) << errno;
    EXPECT_EQ(CSharedSection::OpenExisting(name), nullptr);
    EXPECT_EQ(CNamedMutex::Open(name), nullptr);
    // Reading follows the link, so in that case this shows that the target was left unchanged.
    EXPECT_EQ(Contents(path), kPlanted);
    unlink(scratch.c_str());
  }
}

TEST(ShmObject, AMutexIsMadeInPlaceOfAnObjectThatIsNotOurs) {
  ShmNames names;
  const std::string name = names.Make("m");
  // Mode 0644 is one that Open refuses, so the Open at the end succeeds only if Create put a new
  // object under the name.
  WriteFile(ShmObjectPath(name), 0644);
  auto mutex = CNamedMutex::Create(name);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(mutex->Release());
  EXPECT_NE(CNamedMutex::Open(name), nullptr);
}

TEST(ShmObject, NewObjectsAreUsableUnderAStrictUmask) {
  ShmNames names;
  const std::string name = names.Make("s");
  // This mask takes away the owner's write bit: a file asked for with 0600 would come out as 0400,
  // which is refused on opening. The mask belongs to the whole process, so it is put back before
  // an assertion can leave the test.
  const mode_t old = umask(0277);
  auto created = CSharedSection::CreateNew(name, 64);
  auto mutex = CNamedMutex::Create(names.Make("m"));
  umask(old);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(CSharedSection::OpenExisting(name, true), nullptr);
  EXPECT_NE(mutex, nullptr);
}
