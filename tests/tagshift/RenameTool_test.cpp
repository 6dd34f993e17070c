// The renaming tool's steps against stand-in capture devices and a window of this process reached by its
// caption, with the administrator check replaced.
#include "tagshift/RenameTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "include/RenameCommandLine.h"
#include "platform/base/KnownFolders.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "platform/ui/ManualUiLoop.h"
#include "platform/ui/WindowBus.h"
#include "tests/platform/ui/RecordingWindow.h"
#include "tests/tagshift/LogText.h"

namespace {
using namespace std::chrono_literals;

constexpr char kCaption[] = "Ornvis settings";

// Capture devices whose renames are recorded; a device may refuse its new name.
struct StandInDevice {
  std::string name;
  // Returned after the name has been recorded, so a refused name still appears in renames.
  HRESULT writeResult = S_OK;
  std::vector<std::string> renames = {};
};

class RenameToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_logPath = std::filesystem::path(GetRoamingAppDataFolder(true)) / "Ornvis" / "Ornvis.log";
    std::filesystem::create_directories(m_logPath.parent_path());
    ASSERT_TRUE(RegisterWindowCaption(m_window.Handle(), kCaption));
  }
  void TearDown() override {
    // The provider captures the fixture, so it must be unregistered before the fixture goes. Zero
    // means that ListDevices was not called.
    if (m_token != 0) UnregisterDeviceCategoryProvider(m_token);
  }

  // Overwrites m_token, so a test that lists devices again must first unregister the earlier
  // provider.
  void ListDevices(std::vector<std::shared_ptr<StandInDevice>> devices) {
    m_devices = std::move(devices);
    m_token = RegisterDeviceCategoryProvider(KSCATEGORY_CAPTURE, [this] {
      std::vector<DeviceEntry> entries;
      for (const auto& device : m_devices) {
        DeviceEntry entry;
        entry.friendlyName = device->name;
        // Holds its own shared pointer, so an entry stays usable after m_devices is replaced.
        entry.rename = [device](const std::string& name) {
          device->renames.push_back(name);
          return device->writeResult;
        };
        entries.push_back(std::move(entry));
      }
      return entries;
    });
  }

  // Runs ChangeName with the given administrator answer; the answer the window got (none: empty).
  int Run(const std::string& oldName, const std::string& newName, const AdminCheck& admin,
          const std::string& caption = kCaption) {
    int result = -1;
    // Messages pile up over a test, so the wait is for one more than before: with 2 already there,
    // it ends at 3.
    const std::size_t before = m_window.Messages().size();
    {
      // The inner scope destroys the tool and its log before the loop runs and before a test reads
      // the file.
      CTagshiftLog log(m_logPath.string(), std::nullopt);
      CRenameTool tool(log, admin);
      result = tool.ChangeName(oldName, newName, caption);
    }
    m_loop.RunUntil([this, before] { return m_window.Messages().size() > before; }, 2s);
    return result;
  }

  CManualUiLoop m_loop;
  CRecordingWindow m_window;
  std::filesystem::path m_logPath;
  std::vector<std::shared_ptr<StandInDevice>> m_devices;
  int m_token = 0;
};

BOOL Admin(DWORD*) { return TRUE; }
BOOL NotAdmin(DWORD*) { return FALSE; }

TEST_F(RenameToolTest, OnlyTheFirstDeviceWithTheOldNameIsRenamed) {
  // An unrelated device is listed first, so taking whatever comes first would fail, and a second
  // match shows that the search stops after one rename.
  auto other = std::make_shared<StandInDevice>(StandInDevice{"Webcam"});
  auto first = std::make_shared<StandInDevice>(StandInDevice{"Ornvis Video Driver"});
  auto second = std::make_shared<StandInDevice>(StandInDevice{"Ornvis Video Driver"});
  ListDevices({other, first, second});
  EXPECT_EQ(Run("Ornvis Video Driver", "My Camera", &Admin), 0);
  EXPECT_TRUE(other->renames.empty());
  EXPECT_EQ(first->renames, std::vector<std::string>{"My Camera"});
  EXPECT_TRUE(second->renames.empty());
  const auto messages = m_window.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].msg, kRenameResultMessage);
  EXPECT_EQ(messages[0].wParam, kRenameSucceeded);
  EXPECT_EQ(messages[0].lParam, 0);
}

// What each failure answers, and what it leaves in the log.
TEST_F(RenameToolTest, FailuresAnswerWithTheFailingStepsCode) {
  struct Case {
    const char* what;
    std::string oldName;
    HRESULT writeResult;
    AdminCheck admin;
    // Failure codes are expected as unsigned 32-bit values. The cast through DWORD keeps
    // E_INVALIDARG at 0x80070057 instead of sign-extending it where LPARAM is wider.
    LPARAM lParam;
    std::size_t writes;  // names the device was asked to take
    const char* logLine;
  };
  const Case cases[] = {
      {"not an administrator", "Ornvis Video Driver", S_OK, &NotAdmin, 0, 0,
       "Tagshift: IsRunAsAdmin() - error: 0x0, Admin: No"},
      {"the check itself fails", "Ornvis Video Driver", S_OK,
       [](DWORD* error) {
         *error = 5;
         // The check says yes but reports error 5; the error wins, so the case expects "Admin:
         // No", 5 as the answer and no write.
         return TRUE;
       },
       5, 0, "Tagshift: IsRunAsAdmin() - error: 0x5, Admin: No"},
      {"no device has the name", "ornvis video driver", S_OK, &Admin, 0xFFFFFFFF, 0,
       "Tagshift: ChangeDriverName error - no such driver: ornvis video driver"},
      {"the device refuses the name", "Ornvis Video Driver", E_INVALIDARG, &Admin,
       static_cast<LPARAM>(static_cast<DWORD>(E_INVALIDARG)), 1,
       "Tagshift: ChangeDriverName error - pPropBag->Write(FriendlyName): 0x80070057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with no log, so the line found below cannot come from an earlier case.
    std::filesystem::remove(m_logPath);
    auto device = std::make_shared<StandInDevice>(StandInDevice{"Ornvis Video Driver", c.writeResult});
    if (m_token != 0) UnregisterDeviceCategoryProvider(m_token);
    ListDevices({device});
    const std::size_t before = m_window.Messages().size();
    EXPECT_EQ(Run(c.oldName, "My Camera", c.admin), 1);
    const auto messages = m_window.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().wParam, kRenameFailed);
    EXPECT_EQ(messages.back().lParam, c.lParam);
    EXPECT_EQ(device->renames.size(), c.writes);
    EXPECT_NE(ReadLogText(m_logPath).find(c.logLine), std::string::npos) << ReadLogText(m_logPath);
  }
}

TEST_F(RenameToolTest, AMissingWindowLeavesTheDeviceAloneAndSendsNothing) {
  auto device = std::make_shared<StandInDevice>(StandInDevice{"Ornvis Video Driver"});
  ListDevices({device});
  EXPECT_EQ(Run("Ornvis Video Driver", "My Camera", &Admin, "No such window"), 1);
  EXPECT_TRUE(device->renames.empty());
  EXPECT_TRUE(m_window.Messages().empty());
  const std::string log = ReadLogText(m_logPath);
  EXPECT_NE(log.find("Tagshift: GetHwndParent(No such window) -error!"), std::string::npos) << log;
  EXPECT_NE(log.find("Tagshift: InfoMessage() - Error: No HWND for Ornvis"), std::string::npos) << log;
  // The administrator check would have left this text, so its absence shows that the window is
  // looked up first and that a failed lookup ends the run.
  EXPECT_EQ(log.find("IsRunAsAdmin"), std::string::npos) << log;
}

}  // namespace
