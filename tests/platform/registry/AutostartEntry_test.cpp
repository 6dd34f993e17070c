// The per-user Run value "Ornvis" is the desktop's autostart entry, so "start with the computer" works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RegistryFixture.h"
#include "platform/registry/Registry.h"

namespace {
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A file that cannot be opened reads as empty text, so a missing entry shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ExecLine(const std::string& entry) {
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return "<none>";
}

// As the settings dialog does it: open the Run key (never created by the program), set the text.
LONG SetRunValue(const std::string& keyPath, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  // Opening has to succeed even on a fresh registry where nothing has made the Run key, since a
  // plain open does not create it.
  LONG result = RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, &key);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueEx(key, "Ornvis", type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return result;
}
}  // namespace

class AutostartEntryTest : public RegistryFixture {
 protected:
  std::string EntryPath() const { return m_config + "/autostart/Ornvis.desktop"; }
  void WriteEntry(const std::string& text) {
    std::filesystem::create_directories(m_config + "/autostart");
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is on disk before the next registry call. Opening it also truncates what an earlier call
    // wrote.
    std::ofstream(EntryPath(), std::ios::binary) << text;
  }
};

TEST_F(AutostartEntryTest, RunValueIsWrittenAsTheDesktopEntryAndReadBackFromIt) {
  const std::vector<BYTE> path = RegSzBytes(u"/opt/ornvis/bin/Ornvis");
  // Key path in another case than kRun: the entry must be recognised whatever the spelling.
  ASSERT_EQ(SetRunValue("SOFTWARE\\microsoft\\Windows\\currentversion\\RUN", REG_SZ, path), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(EntryPath()),
            "[Desktop Entry]\nType=Application\nName=Ornvis\nExec=/opt/ornvis/bin/Ornvis\n"
            "X-GNOME-Autostart-enabled=true\n");

  // Read as the settings record does: at most 520 bytes, UTF-16LE with its terminator.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kRun, &key), ERROR_SUCCESS);
  BYTE data[520] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  ASSERT_EQ(RegQueryValueEx(key, "ornvis", &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The path has 22 characters, so with the terminator the size comes back as 46 bytes, not the
  // 520 offered.
  EXPECT_EQ(std::vector<BYTE>(data, data + size), path);
  RegCloseKey(key);

  // The entry is the only place the value lives.
  std::filesystem::remove(EntryPath());
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, kRun, "Ornvis", &text), ERROR_FILE_NOT_FOUND);
  WriteEntry("[Desktop Entry]\nExec=/usr/local/bin/Ornvis\n");
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, kRun, "Ornvis", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "/usr/local/bin/Ornvis");
}

TEST_F(AutostartEntryTest, RunKeyListsTheEntryBesideStoredValuesAndDeletingRemovesTheFile) {
  // A neighbour under another name is an ordinary stored value and makes no desktop entry.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kRun, "Other", "/usr/bin/other"), ERROR_SUCCESS);
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, kRun), std::vector<std::string>{"Other"});
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kRun, "Ornvis", "/opt/ornvis/bin/Ornvis"), ERROR_SUCCESS);
  // The entry is listed after the stored value, although "Ornvis" sorts before "Other" by name.
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, kRun), (std::vector<std::string>{"Other", "Ornvis"}));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kRun, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, "ORNVIS"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
  EXPECT_EQ(RegDeleteValue(key, "Ornvis"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Reconnecting shows that the hive holds no leftover "Ornvis" row either.
  RegistryResetForTesting();
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, kRun), std::vector<std::string>{"Other"});

  // Taking the whole Run key away takes the entry with it.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kRun, "Ornvis", "/opt/ornvis/bin/Ornvis"), ERROR_SUCCESS);
  // The deleted key is two levels above Run, so the file must go even when Run itself is not
  // named.
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Microsoft"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
}

TEST_F(AutostartEntryTest, PathsWithReservedCharactersStayOneCommand) {
  // Two layers of escaping meet in the Exec line. Quoting puts a backslash before a quote, dollar
  // or backslash, and the entry's string rules then double each backslash: $ becomes \\$ and one
  // backslash becomes four. A percent sign is doubled because it starts a field code, while UTF-8
  // letters need no quotes.
  const struct {
    const char* value;
    const char* exec;
  } cases[] = {
      {"/opt/ornvis/bin/Ornvis", "/opt/ornvis/bin/Ornvis"},
      {"/home/ann/My Programs/Ornvis", "\"/home/ann/My Programs/Ornvis\""},
      {"/srv/100%/Ornvis", "/srv/100%%/Ornvis"},
      {"/x/it's \"q\" $HOME\\y", "\"/x/it's \\\\\"q\\\\\" \\\\$HOME\\\\\\\\y\""},
      {"/home/\xC3\xA5sa/Ornvis", "/home/\xC3\xA5sa/Ornvis"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kRun, "Ornvis", c.value), ERROR_SUCCESS) << c.value;
    EXPECT_EQ(ExecLine(ReadFile(EntryPath())), c.exec) << c.value;
    std::string back;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, kRun, "Ornvis", &back), ERROR_SUCCESS);
    // Reading has to undo both layers and give back the plain path.
    EXPECT_EQ(back, c.value);
  }
}

TEST_F(AutostartEntryTest, ValuesThatCannotBeACommandAreRefused) {
  // A line break would end the Exec line and turn the rest into a key of its own.
  EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, kRun, "Ornvis", "/bin/a\nX-Injected=1"), ERROR_INVALID_PARAMETER);
  // Four bytes are a valid REG_DWORD, so it is the type that is refused here, not the size.
  EXPECT_EQ(SetRunValue(kRun, REG_DWORD, {1, 0, 0, 0}), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
  // The folder may have been made, but no partial file may be left in it. The exists check comes
  // first because is_empty throws on a missing path.
  EXPECT_FALSE(std::filesystem::exists(m_config + "/autostart") &&
               !std::filesystem::is_empty(m_config + "/autostart"));
}

TEST_F(AutostartEntryTest, EntryAsTheDesktopLeftItDecidesTheValue) {
  // Spaces around the equals sign are dropped, and Exec counts only inside [Desktop Entry], so
  // "/wrong" in the action group is passed over. Hidden=true or a disabled autostart flag hides
  // the value even though Exec is present.
  const struct {
    const char* entry;
    const char* value;  // nullptr: the program does not start, so there is no value
  } cases[] = {
      {"[Desktop Entry]\nExec = /usr/bin/ornvis --tray\n", "/usr/bin/ornvis --tray"},
      {"# made by hand\n[Desktop Action x]\nExec=/wrong\n[Desktop Entry]\nExec=/right\n", "/right"},
      {"[Desktop Entry]\nExec=/usr/bin/ornvis\nHidden=true\n", nullptr},
      {"[Desktop Entry]\nExec=/usr/bin/ornvis\nX-GNOME-Autostart-enabled=false\n", nullptr},
      {"[Desktop Entry]\nName=Ornvis\n", nullptr},
      {"[Other]\nExec=/usr/bin/ornvis\n", nullptr},
  };
  for (const auto& c : cases) {
    WriteEntry(c.entry);
    std::string value;
    const LONG result = RegGetString(HKEY_CURRENT_USER, kRun, "Ornvis", &value);
    if (c.value == nullptr) {
      EXPECT_EQ(result, ERROR_FILE_NOT_FOUND) << c.entry;
      // Listing must agree with the lookup: a disabled entry is absent from both.
      EXPECT_TRUE(ValuesOf(HKEY_CURRENT_USER, kRun).empty()) << c.entry;
    } else {
      EXPECT_EQ(result, ERROR_SUCCESS) << c.entry;
      EXPECT_EQ(value, c.value) << c.entry;
    }
  }
}
