// The main window inside the test process, under a private display: controls, menus, languages, and the
// error path from a worker thread.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/LanguageResources.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/MainWindowLayout.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/StringTable.h"
#include "platform/base/Unicode.h"
#include "platform/ui/MessageBox.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

using namespace std::chrono_literals;

std::string LogText() {
  std::ifstream file(DefaultLogPath(), std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string raw = bytes.str();
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  return Utf16ToUtf8(wide);
}

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "200", 1);
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
    s_started = StartWxTestApp("ornvis_ui_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  static inline bool s_started = false;

  void SetUp() override {
    // Checked in every test: a failure in the suite's set-up would only mark the tests skipped, and a run
    // without a display or with a broken start would pass.
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
    m_dlg = new COrnvisDlg();
    m_dlg->OnInitDialog();
    m_dlg->Show();
    // Timer 0 starts the source: with no webcam its error box shows and closes by itself.
    ASSERT_TRUE(PumpUntil([] { return LogText().find("No webcam for capture") != std::string::npos; }, 60s));
    Pump(300ms);
  }
  void TearDown() override {
    if (m_dlg == nullptr) return;  // the set-up stopped early
    m_dlg->Close();
    Pump(300ms);
  }

  static void Pump(std::chrono::milliseconds total) { PumpWx(total); }
  static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return PumpWxUntil(done, limit);
  }

  std::string Label(int id) const {
    wxWindow* w = m_dlg->Control(id);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue().utf8_string();
    return w ? w->GetLabel().utf8_string() : std::string("(none)");
  }
  std::string MenuLabel(size_t index) const {
    return m_dlg->GetMenuBar()->GetMenuLabelText(index).utf8_string();
  }
  bool Checked(int id) const {
    wxMenuItem* item = m_dlg->GetMenuBar()->FindItem(WxMenuId(id));
    return item != nullptr && item->IsChecked();
  }
  bool MenuItemEnabled(int id) const {
    wxMenuItem* item = m_dlg->GetMenuBar()->FindItem(WxMenuId(id));
    return item != nullptr && item->IsEnabled();
  }
  std::vector<std::string> ListItems(int id) const {
    std::vector<std::string> items;
    if (auto* list = dynamic_cast<wxChoice*>(m_dlg->Control(id))) {
      for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i).utf8_string());
    }
    return items;
  }
  // What a user can start or choose with no source, or with one: Record, the streaming services, and the
  // source's sizes and rates.
  void ExpectSourceControls(bool running, const std::string& when) const {
    SCOPED_TRACE(when);
    EXPECT_EQ(m_dlg->Control(IDC_RECORD)->IsEnabled(), running);
    for (int service : {ID_TWITCH, ID_YOUTUBE, ID_FACEBOOK, ID_CUSTOM_SERVER}) {
      EXPECT_EQ(MenuItemEnabled(service), running) << "service " << service;
    }
    for (int list : {IDC_RESOLUTION_LIST, IDC_FRAMERATE_LIST}) {
      EXPECT_EQ(m_dlg->Control(list)->IsEnabled(), running) << "list " << list;
      if (running) {
        EXPECT_FALSE(ListItems(list).empty()) << "list " << list;
      } else {
        EXPECT_EQ(ListItems(list), std::vector<std::string>{}) << "list " << list;
      }
    }
  }

  // The window as the X server shows it (read back from the screen), into the screenshot folder. Without a
  // window manager the hide and show of the source start can leave the frame unmapped on the server while
  // the toolkit counts it as shown, and an unmapped window reads back as the black root: raise it (which
  // maps it again) and wait for its first paint, then insist that the picture is not blank.
  void Screenshot(const std::string& name) const {
    const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR");
    std::string folder = dir ? dir : ::testing::TempDir() + "ornvis-screenshots";
    std::filesystem::create_directories(folder);
    m_dlg->Raise();
    wxRect rect = m_dlg->GetScreenRect();
    std::vector<std::uint8_t> rgb;
    bool painted = PumpUntil(
        [&] { return CaptureScreenRect(rect.x, rect.y, rect.width, rect.height, rgb) && DistinctColours(rgb) >= 16; },
        30s);
    wxImage shot(rect.width, rect.height);
    if (rgb.size() == static_cast<std::size_t>(rect.width) * rect.height * 3) std::copy(rgb.begin(), rgb.end(), shot.GetData());
    std::string path = folder + "/" + name + ".png";
    EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
    std::printf("screenshot: %s\n", path.c_str());
    // A drawn window has text, frames and its menu bar: far more than a few colours.
    EXPECT_TRUE(painted) << name << ": the screenshot is blank (" << DistinctColours(rgb) << " colours)";
  }
  static std::size_t DistinctColours(const std::vector<std::uint8_t>& rgb) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return colours.size();
  }

  COrnvisDlg* m_dlg = nullptr;
};

TEST_F(MainWindow, TitledOrnvisWithEveryControlAtItsIdAndTheEnglishMenus) {
  EXPECT_EQ(m_dlg->GetTitle().utf8_string(), "Ornvis");
  EXPECT_TRUE(m_dlg->IsShown());
  for (const ControlTemplate& t : MainWindowControls()) {
    wxWindow* w = m_dlg->FindWindow(t.id);
    ASSERT_NE(w, nullptr) << t.id;
    EXPECT_EQ(w, m_dlg->Control(t.id));
  }
  EXPECT_NE(m_dlg->FindWindow(IDC_PREVIEW), nullptr);
  ASSERT_EQ(m_dlg->GetMenuBar()->GetMenuCount(), 3u);
  EXPECT_EQ(MenuLabel(0), "Modes");
  EXPECT_EQ(MenuLabel(1), "Features");
  EXPECT_EQ(MenuLabel(2), "Tools");
  EXPECT_TRUE(Checked(ID_LANGUAGE_ENGLISH));
  EXPECT_TRUE(Checked(ID_MODE_WEBCAM));
  EXPECT_FALSE(Checked(ID_PIP_MODE));
  EXPECT_EQ(Label(IDC_RECORD), "Record into a file");
  EXPECT_EQ(Label(IDC_MODE), "Webcam");
  EXPECT_EQ(Label(IDC_STATIC_RESOLUTIONS), "Resolutions:");
  EXPECT_EQ(Label(IDC_STATUS), "CPU: 0%");
  // Webcam mode shows its controls; the other modes' stay hidden.
  EXPECT_TRUE(m_dlg->Control(IDC_WEBCAM_LIST)->IsShown());
  EXPECT_TRUE(m_dlg->Control(IDC_RECORD)->IsShown());
  EXPECT_FALSE(m_dlg->Control(IDC_CLIP_PATH)->IsShown());
  EXPECT_FALSE(m_dlg->Control(IDC_RECORD_PAUSE)->IsShown());
  EXPECT_FALSE(m_dlg->Control(IDC_HIDE_BANNER)->IsShown());
  EXPECT_FALSE(m_dlg->Control(IDC_ROTATE_LEFT)->IsShown());
  // Tray data as the tray code will use them.
  EXPECT_EQ(m_dlg->m_nid.cbSize, 956u);
  EXPECT_EQ(m_dlg->m_nid.szTip, "Ornvis");
  EXPECT_EQ(m_dlg->m_nid.szInfo, "Ornvis in Tray");
  EXPECT_EQ(m_dlg->m_nid.uCallbackMessage, WM_TRAY_NOTIFY);
  ASSERT_FALSE(m_dlg->m_menuTray.empty());
  EXPECT_EQ(m_dlg->m_menuTray[0].children[0].text, "Open Ornvis");
}

TEST_F(MainWindow, ChoosingALanguageRelabelsTheWindowAndTheMenusAtOnce) {
  struct Expected {
    int command;
    const char* name;
    const char* modes;
    const char* record;
    const char* mode;
    const char* resolutions;
  } languages[] = {
      {ID_LANGUAGE_RUSSIAN, "russian", "Режимы", "Запись в файл", "Веб-камера", "Разрешение:"},
      {ID_LANGUAGE_GERMAN, "german", "Modi", "In Datei aufnehmen", "Webcam", "Auflösung:"},
      {ID_LANGUAGE_PORTUGUESE, "portuguese", "Modos", "Gravar em arquivo", "Webcam", "Resolução:"},
      {ID_LANGUAGE_UKRAINIAN, "ukrainian", "Режими", "Запис у файл", "Вебкамера", "Роздільність:"},
      {ID_LANGUAGE_ENGLISH, "english", "Modes", "Record into a file", "Webcam", "Resolutions:"},
  };
  for (const Expected& e : languages) {
    SCOPED_TRACE(e.name);
    m_dlg->OnMenuCommand(e.command);
    // At once: no message needs to be pumped for the new texts.
    EXPECT_EQ(MenuLabel(0), e.modes);
    EXPECT_EQ(Label(IDC_RECORD), e.record);
    EXPECT_EQ(Label(IDC_MODE), e.mode);
    EXPECT_EQ(Label(IDC_STATIC_RESOLUTIONS), e.resolutions);
    for (const LanguageEntry& l : LanguageTable) EXPECT_EQ(Checked(l.id), l.id == e.command) << l.name;
    EXPECT_TRUE(Checked(ID_MODE_WEBCAM));
    EXPECT_EQ(g_nLanguageId, e.command);
    EXPECT_EQ(m_dlg->Control(IDC_RECORD)->GetToolTipText().utf8_string(), GetLangString(IDS_TT_STARTSTOPRECORD));
    Pump(300ms);
    Screenshot(e.name);
  }
}

TEST_F(MainWindow, ShowErrorFromAWorkerWhileTheUiThreadWaitsForThatWorkerDoesNotDeadlock) {
  std::thread worker([this] { m_dlg->ShowError("Stream ended abnormally: %d", 42, true); });
  worker.join();  // the UI thread blocks here; the worker's box must not need it
  std::string log = LogText();
  EXPECT_NE(log.find("Error: Stream ended abnormally: 42"), std::string::npos);
  EXPECT_EQ(log.find("Contact the developer"), std::string::npos) << "the contact line is shown, never logged";
}

TEST_F(MainWindow, ALanguageWhoseTextIsMissingFallsBackToEnglish) {
  m_dlg->OnMenuCommand(ID_LANGUAGE_GERMAN);
  ASSERT_EQ(MenuLabel(0), "Modi");
  // The program holds only the English text now.
  std::u16string english;
  ASSERT_TRUE(FindLanguageResource(ID_LANGUAGE_ENGLISH, english));
  SetLanguageResourceFinder([english](int id, std::u16string& text) {
    if (id != ID_LANGUAGE_ENGLISH) return false;
    text = english;
    return true;
  });
  m_dlg->OnMenuCommand(ID_LANGUAGE_UKRAINIAN);
  SetLanguageResourceFinder({});
  EXPECT_EQ(MenuLabel(0), "Modes");
  EXPECT_EQ(Label(IDC_RECORD), "Record into a file");
  EXPECT_TRUE(Checked(ID_LANGUAGE_ENGLISH));
  EXPECT_FALSE(Checked(ID_LANGUAGE_UKRAINIAN));
  EXPECT_FALSE(Checked(ID_LANGUAGE_GERMAN));
}

TEST_F(MainWindow, RestoreRequestOfASecondInstanceShowsTheWindowAgain) {
  m_dlg->Iconize(true);
  m_dlg->Hide();
  ASSERT_TRUE(PostMessage(m_dlg->GetSafeHwnd(), WM_RESTORE_INSTANCE, 0, 0));
  EXPECT_TRUE(PumpUntil([this] { return m_dlg->IsShown(); }, 30s));
  EXPECT_NE(LogText().find("Ornvis was restored by other process."), std::string::npos);
}

// The centre of the preview's part that shows the screen's top right corner while the desktop runs: red
// in the known picture, far from the window itself.
bool PreviewPointIsRed(COrnvisDlg* dlg) {
  const wxPoint at = dlg->ClientToScreen(wxPoint(4 + 600, 5 + 20));
  std::vector<std::uint8_t> rgb;
  return CaptureScreenRect(at.x, at.y, 1, 1, rgb) && rgb.size() == 3 && rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60;
}

TEST_F(MainWindow, WithoutARunningSourceThePreviewIsClearedAndNothingCanBeRecordedBroadcastOrChosen) {
  // The set-up's start found no webcam: nothing runs, nothing can be recorded or broadcast.
  ExpectSourceControls(false, "first start without a webcam");
  ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
  Display* painter = XOpenDisplay(TestDisplay().c_str());
  ASSERT_NE(painter, nullptr);
  PaintKnownPicture(painter);
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  EXPECT_TRUE(PumpUntil([this] { return PreviewPointIsRed(m_dlg); }, 60s)) << "the desktop never showed";
  ExpectSourceControls(true, "desktop");
  Screenshot("desktop-before-webcam-without-webcam");

  // The webcam mode with no webcam: its box, then an empty preview, no recording or broadcast of black, and
  // no size or rate left from the desktop.
  m_dlg->OnMenuCommand(ID_MODE_WEBCAM);
  Pump(500ms);
  EXPECT_FALSE(PreviewPointIsRed(m_dlg)) << "the preview keeps the desktop's last picture";
  ExpectSourceControls(false, "webcam without a webcam after the desktop");
  Screenshot("webcam-without-webcam-after-desktop");
  // A new language builds the menu anew: the services stay off.
  m_dlg->OnMenuCommand(ID_LANGUAGE_GERMAN);
  ExpectSourceControls(false, "after a change of language");
  m_dlg->OnMenuCommand(ID_LANGUAGE_ENGLISH);
  XCloseDisplay(painter);
}

TEST_F(MainWindow, CommandsFromAnotherProcessForDisabledControlsAndMenusAreRefused) {
  int dialogs = 0;
  m_dlg->m_fnRunDialog = [&dialogs](wxDialog&) {
    ++dialogs;
    return int(wxID_CANCEL);
  };
  auto post = [this](int command) {
    ASSERT_TRUE(PostMessage(m_dlg->GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(command), 0));
    Pump(300ms);
  };
  auto recordRefusals = [] {
    const std::string log = LogText(), text = GetLangString(IDS_TEXT_NOWEBCAMRECORD);
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  // Enabled, Record is taken (and refused for want of a webcam, which shows that it ran).
  m_dlg->Control(IDC_RECORD)->Enable();
  post(IDC_RECORD);
  ASSERT_EQ(recordRefusals(), 1u);
  // Disabled, as a running broadcast leaves it, the command is refused as a click would be.
  m_dlg->Control(IDC_RECORD)->Disable();
  post(IDC_RECORD);
  EXPECT_EQ(recordRefusals(), 1u) << "a posted Record ran while the button was disabled";

  // Without a source the services are off, and a posted one is refused as a click would be.
  post(ID_CUSTOM_SERVER);
  EXPECT_EQ(dialogs, 0) << "a posted service command ran without a source";
  // Enabled, a streaming service from the menu opens its dialog; with the menu greyed (a recording runs) it
  // is refused.
  m_dlg->GetMenuBar()->Enable(WxMenuId(ID_CUSTOM_SERVER), true);
  m_dlg->GetMenuBar()->Enable(WxMenuId(ID_TWITCH), true);
  post(ID_CUSTOM_SERVER);
  ASSERT_EQ(dialogs, 1);
  m_dlg->EnableMainMenu(false);
  post(ID_CUSTOM_SERVER);
  post(ID_TWITCH);
  EXPECT_EQ(dialogs, 1) << "a posted service command ran while the menu was greyed";
  m_dlg->EnableMainMenu(true);
}

// Keys pressed on the keyboard, as a user does, with the focus on a button: Enter and Escape do nothing,
// while the space bar, which nothing holds back, clicks the button (without a webcam, pause/play says so).
TEST_F(MainWindow, EnterAndEscapeDoNotCloseTheWindow) {
  wxWindow* button = m_dlg->Control(IDC_PAUSE_PLAY);
  ASSERT_TRUE(button != nullptr && button->IsShown() && button->IsEnabled());
  const std::string clicked = "No webcam is available for this operation";
  ASSERT_EQ(LogText().find(clicked), std::string::npos);
  m_dlg->Raise();
  button->SetFocus();
  wxUIActionSimulator keyboard;
  // Without a window manager the keyboard follows the pointer.
  keyboard.MouseMove(button->GetScreenRect().GetBottomRight() + wxPoint(4, 4));
  Pump(300ms);
  for (int key : {WXK_RETURN, WXK_ESCAPE}) {
    keyboard.Char(key);
    Pump(500ms);
    EXPECT_TRUE(m_dlg->IsShown()) << key;
    EXPECT_EQ(LogText().find(clicked), std::string::npos) << key << " clicked the focused button";
  }
  EXPECT_EQ(LogText().find("===Stop"), std::string::npos);
  keyboard.Char(' ');
  EXPECT_TRUE(PumpUntil([&] { return LogText().find(clicked) != std::string::npos; }, 10s))
      << "the keyboard never reached the button";
}

// A source that fails to start shows the window again where the start had hidden it, and nothing more: a
// window the user has put behind another (or minimised) stays where it is. Only the first start brings the
// window up, and the user's restore.
int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The place in the server's stacking order (0 the bottom) of the topmost mapped top-level window with this
// name; -1 when there is none. Windows that go away meanwhile (the boxes) are passed over.
int StackPlace(Display* display, const std::string& name) {
  XSync(display, False);
  auto previous = XSetErrorHandler(&IgnoreXError);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  int place = -1;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      char* text = nullptr;
      if (XFetchName(display, children[i], &text) != 0 && text != nullptr) {
        if (name == text) place = static_cast<int>(i);
        XFree(text);
      }
    }
  }
  if (children != nullptr) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  return place;
}

TEST_F(MainWindow, AFailedSourceStartLeavesTheWindowBehindTheWindowOverIt) {
  Display* display = XOpenDisplay(TestDisplay().c_str());
  ASSERT_NE(display, nullptr);
  // The first start hides the window and presents it again once the source has started or failed; its log
  // line comes while its box is still up, so the first start may still be raising the window here. Only once
  // it is over can a raise be told to come from a later start.
  ASSERT_TRUE(PumpUntil([&] { return m_dlg->IsShown() && StackPlace(display, "Ornvis") >= 0; }, 30s))
      << "the first start never presented the main window";
  Pump(500ms);
  auto* cover = new wxFrame(nullptr, wxID_ANY, "Cover", m_dlg->GetPosition(), m_dlg->GetSize());
  cover->Show();
  // The refusals' boxes are answered unseen: a box is a window of its own, which comes up by design.
  SetMessageBoxOverride([](const MessageBoxRequest&) { return IDOK; });
  const struct {
    const char* what;
    std::function<void()> start;
    const char* said;  // the refusal's words in the log
  } starts[] = {
      {"an image that is not there",
       [this] {
         m_dlg->Settings()->m_strImage = "/nonexistent/picture.png";
         m_dlg->OnMenuCommand(ID_MODE_IMAGE);
       },
       "The file is not existed"},
      {"an opened image that is not there",
       [this] {
         m_dlg->m_fnChooseFile = [](const std::string&) { return std::optional<std::string>("/nonexistent/other.png"); };
         wxWindow* open = m_dlg->Control(IDC_OPEN_FILE);
         wxCommandEvent click(wxEVT_BUTTON, IDC_OPEN_FILE);
         click.SetEventObject(open);
         open->GetEventHandler()->ProcessEvent(click);
       },
       "The file is not existed"},
  };
  for (const auto& start : starts) {
    cover->Raise();
    ASSERT_TRUE(PumpUntil([&] { return StackPlace(display, "Cover") > StackPlace(display, "Ornvis"); }, 30s))
        << start.what << ": the covering window never came over the main window";
    const int said = CountOf(LogText(), start.said);
    start.start();
    ASSERT_TRUE(PumpUntil([&] { return CountOf(LogText(), start.said) > said; }, 30s)) << start.what;
    Pump(1500ms);
    EXPECT_GT(StackPlace(display, "Cover"), StackPlace(display, "Ornvis")) << start.what << " raised the main window";
    EXPECT_TRUE(m_dlg->IsShown()) << start.what;
  }
  SetMessageBoxOverride(nullptr);
  m_dlg->m_fnChooseFile = nullptr;
  cover->Destroy();
  Pump(300ms);
  XCloseDisplay(display);
}

}  // namespace
