// The Ornvis program itself under a private display, with a fresh home folder for every test.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "ornvis/engine/Log.h"
#include "platform/base/KnownFolders.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

using namespace std::chrono_literals;

// Generous bounds: they only stop a hang, a sanitized program on a busy machine starts in seconds.
constexpr auto kExit = 120s;

constexpr const char* kStartEntry = "OS: WIN10_ATUMN_1809\nProgram version: 1.0.0.0\n";

std::string SettingsFile() { return GetRoamingAppDataFolder(false) + "/Ornvis/Ornvis.arc"; }

// The last entry of the log: what follows its last empty line.
std::string LastLogEntry() {
  std::string log = ReadOrnvisLog();
  while (!log.empty() && log.back() == '\n') log.pop_back();
  std::size_t gap = log.rfind("\n\n");
  return gap == std::string::npos ? log : log.substr(gap + 2);
}

class OrnvisProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb"; }
};

TEST_F(OrnvisProgram, StartsWithAFreshHomeAndSavesItsSettingsAtCloseBeforeTheLogsStopLine) {
  COrnvisProcess ornvis;
  ASSERT_GT(ornvis.Pid(), 0);
  ASSERT_TRUE(WaitForLog(kStartEntry, kProgramStart)) << ReadOrnvisLog();
  std::string log = ReadOrnvisLog();
  EXPECT_EQ(log.rfind("\n===Start ", 0), 0u) << "the log opens with its start line";
  // No webcam here: the first start of the source says so.
  ASSERT_TRUE(WaitForLog("Error: No webcam for capture", kProgramStart));
  EXPECT_NE(FindWindow("Ornvis"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  // The program records its folder for the tools.
  std::string folder;
  RegistryResetForTesting();
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Ornvis", "Current Path", &folder), ERROR_SUCCESS);
  EXPECT_EQ(folder, ORN_BIN_DIR);
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(ornvis.WaitForExit(kExit), 0);
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  EXPECT_EQ(LastLogEntry().rfind("===Stop ", 0), 0u) << LastLogEntry();
  EXPECT_EQ(FindWindow("Ornvis"), nullptr);
  // Timer 0 started the source once: one report, however long the program ran.
  log = ReadOrnvisLog();
  std::size_t first = log.find("Error: No webcam for capture");
  EXPECT_EQ(log.find("Error: No webcam for capture", first + 1), std::string::npos);
}

TEST_F(OrnvisProgram, SecondInstanceRestoresTheFirstAndEnds) {
  COrnvisProcess first;
  ASSERT_TRUE(WaitForLog("Error: No webcam for capture", kProgramStart)) << ReadOrnvisLog();
  COrnvisProcess second;
  EXPECT_EQ(second.WaitForExit(kExit), 0);
  EXPECT_TRUE(WaitForLog("Hided message: Ornvis is already running.", 10s));
  EXPECT_TRUE(WaitForLog("Ornvis was restored by other process.", 30s)) << ReadOrnvisLog();
  EXPECT_TRUE(first.IsRunning());
  // The second instance saved the settings at its close too.
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(first.WaitForExit(kExit), 0);
}

TEST_F(OrnvisProgram, TwoStartedAtTheSameMomentLeaveExactlyOneRunning) {
  COrnvisProcess a;
  COrnvisProcess b;
  // One of them ends by itself; the other keeps running.
  auto end = std::chrono::steady_clock::now() + kExit;
  while (a.IsRunning() && b.IsRunning() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  ASSERT_NE(a.IsRunning(), b.IsRunning()) << ReadOrnvisLog();
  COrnvisProcess& survivor = a.IsRunning() ? a : b;
  COrnvisProcess& ended = a.IsRunning() ? b : a;
  EXPECT_EQ(ended.WaitForExit(0s), 0);
  EXPECT_TRUE(WaitForLog("Ornvis was restored by other process.", 30s)) << ReadOrnvisLog();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(survivor.IsRunning());
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(survivor.WaitForExit(kExit), 0);
}

TEST_F(OrnvisProgram, VersionGateRefusesSystemsOlderThanWindows7) {
  const std::string refusal =
      "Error: Sorry, but Ornvis supports only the following Windows OS:\nWindows 7, 8, 8.1, 10.";
  for (const char* version : {"5.1.2600.2", "5.1.2600.3", "6.0.6002"}) {
    SCOPED_TRACE(version);
    std::filesystem::remove(DefaultLogPath());
    COrnvisProcess ornvis(std::map<std::string, std::string>{{"ORNVIS_OS_VERSION", version}});
    EXPECT_EQ(ornvis.WaitForExit(kExit), 0);
    std::string log = ReadOrnvisLog();
    EXPECT_NE(log.find(refusal), std::string::npos) << log;
    EXPECT_EQ(log.find("OS: "), std::string::npos) << "no start entry for a refused system";
    EXPECT_EQ(LastLogEntry().rfind("===Stop ", 0), 0u);
  }
  std::filesystem::remove(DefaultLogPath());
  COrnvisProcess windows7(std::map<std::string, std::string>{{"ORNVIS_OS_VERSION", "6.1.7601"}});
  EXPECT_TRUE(WaitForLog("OS: Win7\n", kProgramStart)) << ReadOrnvisLog();
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(windows7.WaitForExit(kExit), 0);
}

TEST_F(OrnvisProgram, LanguageChosenFromTheMenuSurvivesARestart) {
  {
    COrnvisProcess ornvis;
    ASSERT_TRUE(WaitForLog("Error: No webcam for capture", kProgramStart)) << ReadOrnvisLog();
    // The Russian item of the Languages menu, as another process can send it.
    HWND window = FindWindow("Ornvis");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessage(window, WM_COMMAND, 32777, 0));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(CloseOrnvisWindow());
    ASSERT_EQ(ornvis.WaitForExit(kExit), 0);
  }
  std::filesystem::remove(DefaultLogPath());
  COrnvisProcess again;
  EXPECT_TRUE(WaitForLog("Ошибка: Нет веб-камеры для захвата", kProgramStart)) << ReadOrnvisLog();
  EXPECT_NE(ReadOrnvisLog().find("\nЦП: "), std::string::npos);
  ASSERT_TRUE(CloseOrnvisWindow());
  EXPECT_EQ(again.WaitForExit(kExit), 0);
}

}  // namespace
