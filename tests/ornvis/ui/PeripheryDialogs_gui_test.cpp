// The About and settings windows under a private display, in the five languages: every label fits its
// control, a screenshot of each is written, the links open what they should, and the settings window
// receives the renaming tool's answer by its caption.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "include/RenameCommandLine.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/ui/AboutDlg.h"
#include "ornvis/ui/AboutLinks.h"
#include "ornvis/ui/DialogOwner.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/Pictures.h"
#include "ornvis/ui/SettingsDlg.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/VirtualNameChange.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/registry/AutostartEntry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowBus.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

using namespace std::chrono_literals;


class CFakeOwner : public IDialogOwner {
 public:
  void Log(const std::string& text) override { log.push_back(text); }
  void ShowError(const std::string& text, int, bool) override { errors.push_back(text); }
  ArchSettings* Settings() override { return &settings; }
  bool SaveSettings() override { return true; }
  FeedState* Feed() override { return &feed; }
  ArchSettings settings;
  FeedState feed;
  std::vector<std::string> log, errors;
};

class PeripheryDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    s_started = StartWxTestApp("ornvis_periphery_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  // A missing display is a fault of the run, not a reason to skip: every peer the tests need is installed.
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
  }

  // Every label, button and check box is at least as wide as its text needs.
  static void ExpectNoCutLabel(wxWindow* top, const std::string& language) {
    for (wxWindow* w : top->GetChildren()) {
      ExpectNoCutLabel(w, language);
      if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxStaticText*>(w)) {
        const wxSize best = w->GetBestSize();
        EXPECT_GE(w->GetSize().GetWidth(), best.GetWidth())
            << language << ": '" << w->GetLabel().utf8_string() << "' is cut";
      }
    }
  }

  static void Screenshot(wxWindow* window, const std::string& name) {
    const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR");
    // Beside the build, where a person looks at them; a test's temporary folder goes with the test.
    const std::string folder = dir ? dir : std::string(ORN_BIN_DIR) + "/../screenshots/dialogs";
    std::filesystem::create_directories(folder);
    window->Raise();
    const wxRect rect = window->GetScreenRect();
    std::vector<std::uint8_t> rgb;
    const bool painted = PumpWxUntil(
        [&] {
          if (!CaptureScreenRect(rect.x, rect.y, rect.width, rect.height, rgb)) return false;
          std::set<std::uint32_t> colours;
          for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
          return colours.size() >= 8;
        },
        20s);
    wxImage shot(rect.width, rect.height);
    if (rgb.size() == static_cast<std::size_t>(rect.width) * rect.height * 3) {
      std::copy(rgb.begin(), rgb.end(), shot.GetData());
    }
    const std::string path = folder + "/" + name + ".png";
    EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_TRUE(painted) << name << " is blank";
  }

  static inline bool s_started = false;
};

// The project's version as the program shows it: four numbers, the missing ones 0.
std::string ProjectVersionInFourParts() {
  std::string version = ORN_PROJECT_VERSION;
  for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
  return version;
}

// The pixels of a bitmap, to compare two pictures.
std::vector<unsigned char> Pixels(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  const unsigned char* data = image.GetData();
  return std::vector<unsigned char>(data, data + 3 * image.GetWidth() * image.GetHeight());
}

TEST_F(PeripheryDialogs, AboutInEveryLanguageOpensTheLicenceAndTheLog) {
  // The log must exist for its link to open: the program writes it before anyone can click.
  const std::string log = LogFilePath();
  ASSERT_FALSE(log.empty());
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  std::ofstream(log, std::ios::app).flush();
  for (const LanguageEntry& entry : LanguageTable) {
    const std::string language = entry.name;
    ASSERT_TRUE(SUCCEEDED(LoadLanguage(language)));
    CFakeOwner owner;
    std::vector<std::string> opened;
    // As the desktop's opener: only what exists opens.
    auto* about = new CAboutDlg(nullptr, &owner, [&opened](const std::string& t) {
      if (!std::filesystem::is_regular_file(t)) return false;
      opened.push_back(t);
      return true;
    });
    about->Show();
    PumpWx(200ms);
    EXPECT_EQ(about->GetTitle().utf8_string(), GetLangString(IDS_TEXT_ABOUTORNVIS));
    EXPECT_EQ(about->VersionLine().utf8_string(),
              "Ornvis, " + GetLangString(IDS_TEXT_VERSION) + " " + ProjectVersionInFourParts());
    // The program's own icon, not a stock one.
    std::vector<wxStaticBitmap*> icons;
    for (wxWindow* child : about->GetChildren())
      if (auto* icon = dynamic_cast<wxStaticBitmap*>(child)) icons.push_back(icon);
    ASSERT_EQ(icons.size(), 1u);
    wxBitmap programIcon;
    programIcon.CopyFromIcon(LoadProgramIcon());
    EXPECT_EQ(Pixels(icons[0]->GetBitmap()), Pixels(programIcon));
    ExpectNoCutLabel(about, language);
    Screenshot(about, std::string("about-") + std::to_string(entry.id));
    about->OnClickLicense();
    about->OnClickLog();
    ASSERT_EQ(opened.size(), 2u);
    // The licence the build puts beside the program: the project's own text.
    EXPECT_EQ(std::filesystem::path(opened[0]), std::filesystem::path(ORN_BIN_DIR) / "License.txt");
    EXPECT_EQ(std::filesystem::file_size(opened[0]), std::filesystem::file_size(SourceFile("LICENSE")));
    EXPECT_EQ(opened[1], log);
    about->Destroy();
    PumpWx(50ms);
  }
}

TEST_F(PeripheryDialogs, SettingsInEveryLanguage) {
  for (const LanguageEntry& entry : LanguageTable) {
    const std::string language = entry.name;
    ASSERT_TRUE(SUCCEEDED(LoadLanguage(language)));
    CFakeOwner owner;
    owner.settings.m_nResize = 2;
    auto* settings = new CSettings(nullptr, &owner, RenameHooks{}, "/opt/Ornvis/Ornvis");
    settings->Show();
    PumpWx(200ms);
    auto* quality = dynamic_cast<wxChoice*>(settings->FindWindow(1010));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->GetCount(), 5u);
    EXPECT_EQ(quality->GetSelection(), 2);
    ExpectNoCutLabel(settings, language);
    Screenshot(settings, std::string("settings-") + std::to_string(entry.id));
    settings->Destroy();
    PumpWx(50ms);
  }
}

TEST_F(PeripheryDialogs, SettingsQualityAutorunAndTheToolsAnswerByCaption) {
  ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
  CFakeOwner owner;
  std::vector<std::vector<std::string>> started;
  int reboots = 0;
  RenameHooks hooks;
  hooks.nameInUse = [](const std::string&) { return 0; };
  hooks.startTool = [&started](const std::vector<std::string>& a) {
    started.push_back(a);
    return DWORD{0};
  };
  hooks.reboot = [&reboots] { ++reboots; };
  SetMessageBoxOverride([](const MessageBoxRequest&) { return IDNO; });
  auto* settings = new CSettings(nullptr, &owner, hooks, "/opt/My Apps/Ornvis");
  settings->Show();
  PumpWx(100ms);

  auto* quality = dynamic_cast<wxChoice*>(settings->FindWindow(1010));
  quality->SetSelection(4);
  settings->OnCbnSelchangeQuality();
  EXPECT_EQ(owner.settings.m_nResize.load(), 4);

  auto* autorun = dynamic_cast<wxCheckBox*>(settings->FindWindow(1018));
  autorun->SetValue(true);
  settings->OnBnClickedStartWithWindows();
  std::string command;
  EXPECT_TRUE(ReadAutostartEntry(&command));
  EXPECT_EQ(command, "/opt/My Apps/Ornvis");
  EXPECT_EQ(owner.settings.m_bAutorun, 1);
  autorun->SetValue(false);
  settings->OnBnClickedStartWithWindows();
  EXPECT_FALSE(ReadAutostartEntry(&command));
  EXPECT_EQ(owner.settings.m_bAutorun, 0);

  SetMessageBoxOverride([](const MessageBoxRequest&) { return IDYES; });
  auto* name = dynamic_cast<wxTextCtrl*>(settings->FindWindow(1022));
  name->SetValue("  Studio Cam ");
  settings->OnBnClickedChange();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][2], GetLangString(IDS_TEXT_SETTINGS));
  // The tool answers the window it finds by that caption.
  SetMessageBoxOverride([](const MessageBoxRequest&) { return IDNO; });
  HWND found = FindWindow(started[0][2]);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(PostMessage(found, kRenameResultMessage, kRenameSucceeded, 0));
  EXPECT_TRUE(PumpWxUntil([&] { return owner.settings.m_strVirtualName == "Studio Cam"; }, 5s));
  EXPECT_EQ(name->GetValue().utf8_string(), "Studio Cam");
  EXPECT_EQ(reboots, 0);
  EXPECT_FALSE(settings->m_bReboot);
  SetMessageBoxOverride(nullptr);
  settings->Destroy();
  PumpWx(50ms);
}

// With the real hooks: the window shows the camera's own name (also one given from outside the program, as
// "ornvis-vcam rename" does), and Change renames the user's camera through the built tool, run as the user
// who runs the program, with no elevation helper; the tool's answer stores the name.
TEST_F(PeripheryDialogs, SettingsShowsTheCamerasNameAndRenamesItWithTheTool) {
  ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto deviceName = [] {
    std::string name;
    if (auto device = CVirtualCameraDevice::Open()) device->GetFriendlyName(&name);
    return name;
  };
  {
    auto device = CVirtualCameraDevice::Open();
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetFriendlyName("Renamed Outside"), S_OK);
  }
  CFakeOwner owner;
  ASSERT_EQ(owner.settings.m_strVirtualName, kDefaultVirtualName);
  int questions = 0;
  // Yes to the rename, No to the reboot that follows it.
  SetMessageBoxOverride([&questions](const MessageBoxRequest&) { return ++questions == 1 ? IDYES : IDNO; });
  auto* settings = new CSettings(nullptr, &owner, SystemRenameHooks(owner), "/opt/Ornvis/Ornvis");
  settings->Show();
  PumpWx(100ms);
  auto* name = dynamic_cast<wxTextCtrl*>(settings->FindWindow(1022));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetValue().utf8_string(), "Renamed Outside");
  name->SetValue("Studio Cam");
  settings->OnBnClickedChange();
  EXPECT_TRUE(PumpWxUntil([&] { return owner.settings.m_strVirtualName == "Studio Cam"; }, 20s))
      << (owner.errors.empty() ? std::string("no answer") : owner.errors.back());
  EXPECT_EQ(deviceName(), "Studio Cam");
  EXPECT_EQ(name->GetValue().utf8_string(), "Studio Cam");
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(owner.errors.empty());
  SetMessageBoxOverride(nullptr);
  settings->Destroy();
  PumpWx(50ms);
  DestroyVirtualCameraDevice();
}

}  // namespace
