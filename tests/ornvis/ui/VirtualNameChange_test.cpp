// Renaming the virtual camera from the settings window, with the tool, the device list and the reboot
// replaced by recorders; and the autorun value as the settings loader reads it back.
#include "ornvis/ui/VirtualNameChange.h"

#include <gtest/gtest.h>

#include <fstream>

#include "include/RenameCommandLine.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/ui/AutorunValue.h"
#include "ornvis/ui/DialogOwner.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"
#include "platform/registry/AutostartEntry.h"
#include "platform/ui/MessageBox.h"

namespace {

// Errors are folded into one string each, so a single comparison checks text, code and contact
// flag together: code 2 with contact gives "text#2+contact", and code 0 leaves no "#" at all.
class CFakeOwner : public IDialogOwner {
 public:
  void Log(const std::string& text) override { log.push_back(text); }
  void ShowError(const std::string& text, int code, bool contact) override {
    errors.push_back(text + (code != 0 ? "#" + std::to_string(code) : "") + (contact ? "+contact" : ""));
  }
  ArchSettings* Settings() override { return &settings; }
  bool SaveSettings() override {
    ++saves;
    return true;
  }
  FeedState* Feed() override { return &feed; }

  ArchSettings settings;
  FeedState feed;
  std::vector<std::string> log, errors;
  int saves = 0;
};

class VirtualNameChange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
    SetMessageBoxOverride([this](const MessageBoxRequest& r) {
      questions.push_back(r.text);
      // Read when the box is asked for, so a test can answer Yes to one question and No to the
      // next by changing the field between calls.
      return answer;
    });
  }
  // The override captures the fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetMessageBoxOverride(nullptr); }

  // The hooks read the fixture's fields at call time. A test may therefore change startError or
  // enumeratorFails after the object under test has been built.
  RenameHooks Hooks() {
    RenameHooks hooks;
    hooks.nameInUse = [this](const std::string& name) {
      for (const std::string& n : devices) {
        if (n == name) return 1;
      }
      // The list is searched first, so a listed name is found even when the enumerator is set to
      // fail; -1 is a third answer, apart from free (0) and taken (1).
      return enumeratorFails ? -1 : 0;
    };
    hooks.startTool = [this](const std::vector<std::string>& arguments) {
      // Sampled inside the start, because the flag is down again by the time RenameVirtualCamera
      // returns.
      renamingWhileStarting = owner.feed.m_bRenaming.load();
      started.push_back(arguments);
      return startError;
    };
    hooks.reboot = [this] { ++reboots; };
    return hooks;
  }

  CFakeOwner owner;
  std::vector<std::string> devices{"Integrated Camera", "USB Cam"};
  bool enumeratorFails = false;
  std::vector<std::vector<std::string>> started;
  DWORD startError = 0;
  bool renamingWhileStarting = false;
  int reboots = 0;
  int answer = IDYES;
  std::vector<std::string> questions;
};

TEST(VirtualName, TrimAndValidationTable) {
  EXPECT_EQ(TrimBlanks("  My Cam  "), "My Cam");
  EXPECT_EQ(TrimBlanks("   "), "");
  struct Row {
    const char* name;
    bool valid;
  };
  // The validator does not trim: a lone blank passes here although TrimBlanks would leave nothing
  // of it. The two bytes D0 9A are one non-Latin letter in UTF-8.
  const Row rows[] = {{"z", true},          {" ", true},         {"My Cam 2", true}, {"{", false},
                      {"Cam~", false},      {"\xD0\x9A", false}, {"", false},        {"tab\there", false},
                      {"quote\"d", true},   {"back\\", true}};
  for (const Row& r : rows) EXPECT_EQ(IsValidDeviceName(r.name), r.valid) << r.name;
}

TEST_F(VirtualNameChange, NamesThatArePutBackWithoutAWord) {
  CVirtualNameChange change(owner, Hooks(), "Ornvis settings");
  for (const char* typed : {"", "   ", "Ornvis Video Driver", "  Ornvis Video Driver ", "Ornvis Video Filter"}) {
    EXPECT_EQ(change.RenameVirtualCamera(typed), "Ornvis Video Driver") << typed;
  }
  EXPECT_TRUE(owner.errors.empty());
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(started.empty());
}

TEST_F(VirtualNameChange, RefusedNamesSayWhy) {
  CVirtualNameChange change(owner, Hooks(), "Ornvis settings");
  EXPECT_EQ(change.RenameVirtualCamera("Cam{1}"), "Ornvis Video Driver");
  EXPECT_EQ(change.RenameVirtualCamera("USB Cam"), "Ornvis Video Driver");
  // The hook compares exactly, so this spelling counts as free and brings up the question. It is
  // the one question counted below; the two names before it were refused without asking.
  EXPECT_EQ(change.RenameVirtualCamera("usb cam"), "Ornvis Video Driver");  // another case passes on
  ASSERT_GE(owner.errors.size(), 2u);
  EXPECT_EQ(owner.errors[0], GetLangString(IDS_TEXT_ENGLISHLETTERS));
  EXPECT_NE(owner.errors[1].find("\"USB Cam\" - "), std::string::npos);
  EXPECT_EQ(questions.size(), 1u);
  // If -1 were taken for "not in use", a second question would be asked and the count below would
  // be 2.
  enumeratorFails = true;
  answer = IDNO;
  EXPECT_EQ(change.RenameVirtualCamera("Other"), "Ornvis Video Driver");
  EXPECT_EQ(questions.size(), 1u);  // the enumerator's failure asks nothing
}

TEST_F(VirtualNameChange, YesStartsTheToolWithOneArgumentPerName) {
  CVirtualNameChange change(owner, Hooks(), "Ornvis settings");
  EXPECT_EQ(change.RenameVirtualCamera("  My \"Cam\\ "), "Ornvis Video Driver");
  ASSERT_EQ(started.size(), 1u);
  // Only the outer blanks are trimmed. The quote and the backslash stay unescaped, since each name
  // is an item of its own in the list.
  EXPECT_EQ(started[0], (std::vector<std::string>{"Ornvis Video Driver", "My \"Cam\\", "Ornvis settings"}));
  EXPECT_EQ(started[0].size(), static_cast<std::size_t>(kRenameArgumentCount));
  EXPECT_TRUE(renamingWhileStarting);
  EXPECT_FALSE(owner.feed.m_bRenaming.load());
  EXPECT_EQ(change.NewName(), "My \"Cam\\");
  ASSERT_EQ(owner.log.size(), 1u);
  EXPECT_EQ(owner.log[0], questions[0]);
}

TEST_F(VirtualNameChange, StartFailures) {
  CVirtualNameChange change(owner, Hooks(), "Ornvis settings");
  // A start the user cancelled is no error to show, but the pending name is dropped as after a
  // real failure.
  startError = kErrorCancelled;
  change.RenameVirtualCamera("Cam A");
  EXPECT_TRUE(owner.errors.empty());
  EXPECT_TRUE(change.NewName().empty());
  startError = 2;
  change.RenameVirtualCamera("Cam A");
  // The text arrives with its 0x%X unfilled; the number travels beside it as the code 2.
  EXPECT_EQ(owner.errors, std::vector<std::string>{"Cannot run Tagshift service, error= 0x%X#2+contact"});
}

TEST_F(VirtualNameChange, AnswersOfTheTool) {
  CVirtualNameChange change(owner, Hooks(), "Ornvis settings");
  change.RenameVirtualCamera("Cam A");
  // Starts as true so that the check below proves the failed answer writes false.
  bool reboot = true;
  EXPECT_EQ(change.OnRenameResult(kRenameFailed, static_cast<LPARAM>(0xFFFFFFFF), &reboot), "Ornvis Video Driver");
  EXPECT_FALSE(reboot);
  ASSERT_EQ(owner.errors.size(), 1u);
  EXPECT_EQ(owner.errors[0], "Cannot change Ornvis virtual name: Cam A, error=0xFFFFFFFF+contact");

  change.RenameVirtualCamera("Cam B");
  // Set only after the rename question was answered with Yes, so this No goes to the question
  // about the reboot.
  answer = IDNO;
  EXPECT_EQ(change.OnRenameResult(kRenameSucceeded, 0, &reboot), "Cam B");
  EXPECT_FALSE(reboot);
  EXPECT_EQ(owner.settings.m_strVirtualName, "Cam B");
  EXPECT_EQ(reboots, 0);

  // Must come before the next rename, whose own question needs the Yes too.
  answer = IDYES;
  change.RenameVirtualCamera("Cam C");
  EXPECT_EQ(change.OnRenameResult(kRenameSucceeded, 0, &reboot), "Cam C");
  EXPECT_TRUE(reboot);
  EXPECT_EQ(reboots, 1);
  // One save in total, over a failed rename and two that succeeded.
  EXPECT_EQ(owner.saves, 1);
  EXPECT_EQ(owner.log.back(), "Reboot");
}

TEST(AutorunValue, OnAndOffAsTheSettingsLoaderReadsThem) {
  const std::string program = "/opt/My Programs/ornvis/Ornvis";
  ASSERT_TRUE(SetAutorunValue(true, program));
  std::string command;
  ASSERT_TRUE(ReadAutostartEntry(&command));
  // The path holds a blank and comes back without quotes added.
  EXPECT_EQ(command, program);
  // Each check builds a new CArch, so the value is the one found at loading and not one remembered
  // from before.
  EXPECT_EQ(CArch(program).m_Settings.m_bAutorun, 1);
  ASSERT_TRUE(SetAutorunValue(false, program));
  EXPECT_FALSE(ReadAutostartEntry(&command));
  EXPECT_EQ(CArch(program).m_Settings.m_bAutorun, 0);
  EXPECT_TRUE(SetAutorunValue(false, program));  // already off
}

}  // namespace
