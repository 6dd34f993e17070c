// The built renaming tool, run as the settings window runs it, against the virtual camera stand-in and a
// window of this process registered by caption.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "include/RenameCommandLine.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/base/KnownFolders.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategoryList.h"
#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/WindowBus.h"
#include "tests/platform/ui/RecordingWindow.h"
#include "tests/support/ChildProgram.h"
#include "tests/tagshift/LogText.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test creates the virtual camera, runs the tool as a child process with the old name, the
// new name and the caption as arguments, and then checks the exit code, the device's name, the
// window's messages and the log. The answer comes from another process, so RunTool pumps the loop
// before a test reads the messages. Renames last as long as the device, which the fixture creates
// and destroys around each test.
constexpr char kCaption[] = "Ornvis settings";
constexpr char kDeviceName[] = "Ornvis Video Driver";

// Opens the device anew on each call, so it reads the name as the child left it. It gives an empty
// string when the device cannot be opened, which matches no name expected here.
std::string DeviceName() {
  auto device = CVirtualCameraDevice::Open();
  std::string name;
  if (device) device->GetFriendlyName(&name);
  return name;
}

// Reads the names by enumeration instead of from the device itself, so a rename must show up there
// too.
std::vector<std::string> ListedCaptureNames() {
  std::vector<std::string> names;
  for (const DeviceEntry& entry : ListDeviceCategory(KSCATEGORY_CAPTURE)) names.push_back(entry.friendlyName);
  return names;
}

class TagshiftProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
    ASSERT_TRUE(RegisterWindowCaption(m_window.Handle(), kCaption));
    m_logPath = fs::path(GetRoamingAppDataFolder(true)) / "Ornvis" / "Ornvis.log";
    // Makes the folder but not the file; the argument-count test relies on the log not existing
    // until the tool writes it.
    fs::create_directories(m_logPath.parent_path());
  }
  void TearDown() override { DestroyVirtualCameraDevice(); }

  // The environment entries have the form NAME=value and are meant for the child.
  int RunTool(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{ORN_TAGSHIFT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Counted before the child starts, so an answer posted while it runs counts as new. A failing
    // run gets the shorter wait, since some failures send nothing.
    const std::size_t before = m_window.Messages().size();
    const int code = RunChildProgram(argv, environment);
    // The answer is posted before the tool ends; it is in the window's queue by now, or never comes.
    m_loop.RunUntil([this, before] { return m_window.Messages().size() > before; }, code == 0 ? 5s : 300ms);
    return code;
  }

  CManualUiLoop m_loop;
  CRecordingWindow m_window;
  fs::path m_logPath;
};

TEST_F(TagshiftProcess, RenamesTheDeviceAndAnswersTheWindow) {
  // Names pass as program arguments, so quotes, backslashes and any script arrive whole.
  const std::string names[] = {"My Camera", R"(Cam "studio" \ back\slash\)", "Камера 相机 ✓", "'single' \"double\""};
  // Each pass renames from the previous pass's name, so every awkward name except the last is also
  // tried as the old name.
  std::string current = kDeviceName;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::size_t before = m_window.Messages().size();
    EXPECT_EQ(RunTool({current, name, kCaption}), 0);
    EXPECT_EQ(DeviceName(), name);
    EXPECT_EQ(ListedCaptureNames(), std::vector<std::string>{name});
    const auto messages = m_window.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().msg, kRenameResultMessage);
    EXPECT_EQ(messages.back().wParam, kRenameSucceeded);
    EXPECT_EQ(messages.back().lParam, 0);
    // The searched text holds both names, so an entry from an earlier pass cannot match.
    EXPECT_NE(ReadLogText(m_logPath).find("Tagshift: ChangeName(" + current + ", " + name + ", " + kCaption + ")"),
              std::string::npos);
    current = name;
  }
}

TEST_F(TagshiftProcess, AnUnknownNameAnswersNoSuchDevice) {
  EXPECT_EQ(RunTool({"Some Other Camera", "My Camera", kCaption}), 1);
  EXPECT_EQ(DeviceName(), kDeviceName);
  const auto messages = m_window.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].wParam, kRenameFailed);
  EXPECT_EQ(messages[0].lParam, static_cast<LPARAM>(0xFFFFFFFF));
  EXPECT_NE(ReadLogText(m_logPath).find("Tagshift: ChangeDriverName error - no such driver: Some Other Camera"),
            std::string::npos);
}

TEST_F(TagshiftProcess, AnyOtherArgumentCountEndsAtOnceWithoutALogOrAnAnswer) {
  // Tries 0, 1, 2 and 4 arguments, on both sides of the 3 that the tool accepts.
  const std::vector<std::vector<std::string>> calls = {
      {}, {kDeviceName}, {kDeviceName, "My Camera"}, {kDeviceName, "My Camera", kCaption, "extra"}};
  for (const auto& args : calls) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(RunTool(args), 1);
  }
  EXPECT_FALSE(fs::exists(m_logPath));
  EXPECT_TRUE(m_window.Messages().empty());
  EXPECT_EQ(DeviceName(), kDeviceName);
}

// 10241 bytes is one more than the size the next test expects to be kept.
TEST_F(TagshiftProcess, AnOversizedLogIsDeletedAndEntriesAreUtf16WithoutByteOrderMark) {
  { std::ofstream(m_logPath, std::ios::binary) << std::string(10241, 'x'); }
  EXPECT_EQ(RunTool({kDeviceName, "My Camera", kCaption}), 0);
  const std::string bytes = ReadFileBytes(m_logPath);
  ASSERT_GE(bytes.size(), 4u);
  // UTF-16LE puts a zero byte after each ASCII character, so 16 adjacent x bytes could only be
  // left from the old filling.
  EXPECT_EQ(bytes.find(std::string(16, 'x')), std::string::npos);
  // The explicit length 4 is needed because the literal contains zero bytes and would otherwise
  // end after the carriage return.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\r\0\n\0", 4));  // no byte-order mark: the file starts an entry
  const std::string text = ReadLogText(m_logPath);
  EXPECT_NE(text.find("\r\n===Start "), std::string::npos);
  EXPECT_NE(text.find("]:\r\nTagshift: InfoMessage(SUCCESS_INFO_MSG, 0x0)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n===Stop "), std::string::npos);
}

TEST_F(TagshiftProcess, ALogOfTheLimitsSizeIsKept) {
  { std::ofstream(m_logPath, std::ios::binary) << std::string(10240, 'x'); }
  EXPECT_EQ(RunTool({kDeviceName, "My Camera", kCaption}), 0);
  // Compares only the first 10240 bytes, since the tool's new entries follow them.
  EXPECT_EQ(ReadFileBytes(m_logPath).substr(0, 10240), std::string(10240, 'x'));
}

// Run as root for a user, the user's log stays the user's, also when the tool re-creates it: a file
// owned by root would lock the main program out of its own log.
TEST_F(TagshiftProcess, RunAsRootTheUsersLogStaysTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const uid_t user = 65534;  // nobody
  // A configuration folder the user can reach: the test's own folders are private to root.
  char pattern[] = "/tmp/tagshift-owner.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  // mkdtemp makes the folder with mode 0700, which would keep the other user from reaching the
  // configuration below it.
  chmod(top.c_str(), 0755);
  const fs::path config = top / "config";
  fs::create_directories(config / "Ornvis");
  const fs::path log = config / "Ornvis" / "Ornvis.log";
  { std::ofstream(log, std::ios::binary) << std::string(20000, 'x'); }
  // The folders are handed over along with the log, so everything from the configuration folder
  // down belongs to the user before the tool runs.
  for (const fs::path& p : {config, config / "Ornvis", log}) ASSERT_EQ(chown(p.c_str(), user, user), 0);

  // Points the child at the user's configuration folder, so this test reads its own log path and
  // not m_logPath.
  EXPECT_EQ(RunTool({kDeviceName, "My Camera", kCaption}, {"XDG_CONFIG_HOME=" + config.string()}), 0);
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  // The log began at 20000 bytes, over the limit, so a smaller size shows that the old content was
  // dropped and that the owner checked above is that of the log written afterwards.
  EXPECT_LT(st.st_size, 20000);
  EXPECT_NE(ReadLogText(log).find("Tagshift: IsRunAsAdmin() - error: 0x0, Admin: Yes"), std::string::npos);
  fs::remove_all(top);
}

}  // namespace
