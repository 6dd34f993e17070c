// Every window of the main window's periphery in the five languages, each opened the way the user opens it
// (the language, About, the settings and the modes from the main window's menus, the area selector from its
// button, the tray preview by the tray menu's command), under a private display: no label is cut in any
// of them (each control's best size fits the size it was given), and a screenshot of each is written to
// the folder the test prints, for a person to look at. The banner over the preview comes from a loopback
// site, and the update check's question box from the message-box helper, in each language too.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/AboutDlg.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/DesktopSelectArea.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/LanguageTable.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/SettingsDlg.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/TrayWindow.h"
#include "ornvis/ui/UpdateCheck.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;

std::string ScreenshotFolder() {
  const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(ORN_BIN_DIR) + "/../screenshots/periphery";
}

std::size_t DistinctColours(const std::vector<std::uint8_t>& rgb) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return colours.size();
}

// The screen's rectangle as the server shows it, once it is drawn (at least `colours` colours: a window
// with text has many), as a PNG.
void Screenshot(const wxRect& rect, const std::string& name, std::size_t colours = 8) {
  std::filesystem::create_directories(ScreenshotFolder());
  std::vector<std::uint8_t> rgb;
  const bool painted = PumpWxUntil(
      [&] { return CaptureScreenRect(rect.x, rect.y, rect.width, rect.height, rgb) && DistinctColours(rgb) >= colours; }, 20s);
  wxImage shot(rect.width, rect.height);
  if (rgb.size() == static_cast<std::size_t>(rect.width) * rect.height * 3) std::copy(rgb.begin(), rgb.end(), shot.GetData());
  const std::string path = ScreenshotFolder() + "/" + name + ".png";
  EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
  EXPECT_TRUE(painted) << name << " is blank";
}

void Screenshot(wxWindow* window, const std::string& name, std::size_t colours = 8) {
  window->Raise();
  PumpWx(300ms);
  Screenshot(window->GetScreenRect(), name, colours);
}

// Every control that shows a text is at least as large as the text needs, in both directions.
void ExpectNoCutLabel(wxWindow* top, const std::string& where) {
  for (wxWindow* w : top->GetChildren()) {
    ExpectNoCutLabel(w, where);
    const bool labelled = dynamic_cast<wxButton*>(w) != nullptr || dynamic_cast<wxCheckBox*>(w) != nullptr ||
                          dynamic_cast<wxStaticText*>(w) != nullptr || dynamic_cast<wxHyperlinkCtrl*>(w) != nullptr;
    if (!labelled || w->GetLabel().empty()) continue;
    const wxSize best = w->GetBestSize(), given = w->GetSize();
    EXPECT_TRUE(given.GetWidth() >= best.GetWidth() && given.GetHeight() >= best.GetHeight())
        << where << ": '" << w->GetLabel().utf8_string() << "' (id " << w->GetId() << ") is given " << given.GetWidth()
        << "x" << given.GetHeight() << " and needs " << best.GetWidth() << "x" << best.GetHeight();
  }
}

template <typename T>
T* FindTopLevelOf() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* found = dynamic_cast<T*>(window); found != nullptr && !found->IsBeingDeleted()) return found;
  }
  return nullptr;
}

std::string PngOf(int width, int height, cv::Scalar bgr) {
  std::vector<uchar> bytes;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, bgr), bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The language's name in file names (the table holds each language's own name for itself).
std::string LanguageLabel(const LanguageEntry& entry) {
  switch (entry.id) {
    case ID_LANGUAGE_ENGLISH: return "english";
    case ID_LANGUAGE_RUSSIAN: return "russian";
    case ID_LANGUAGE_GERMAN: return "german";
    case ID_LANGUAGE_PORTUGUESE: return "portuguese";
    case ID_LANGUAGE_UKRAINIAN: return "ukrainian";
    default: return std::to_string(entry.id);
  }
}

// The message-box helper's window: a mapped top-level one named "Ornvis" of another process.
Window FindHelperBox(Display* display, wxRect* rect) {
  return probes::FindMappedTopLevel(display, [&](Window window, const XWindowAttributes& a) {
    const long pid = probes::WindowPid(display, window);
    if (probes::WindowName(display, window) != "Ornvis" || pid == 0 || pid == getpid()) return false;
    *rect = wxRect(a.x, a.y, a.width, a.height);
    return true;
  });
}

class PeripheryWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    // Mesa's EGL, which the web view's DMA-BUF renderer loads and unloads again, leaves an allocation behind
    // that the leak checker cannot name once the library is gone; without a GPU that renderer brings nothing.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "4000", 1);
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
    s_started = StartWxTestApp("ornvis_windows_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }

  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    m_display = probes::OpenProbeDisplay();
    ASSERT_NE(m_display, nullptr);
    // The user's image, so the preview shows a picture, and a banner from the site over it.
    m_picture = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-windows.png")).string();
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(0, 200, 255));
    picture(cv::Rect(0, 150, 400, 150)).setTo(cv::Scalar(200, 120, 0));
    ASSERT_TRUE(cv::imwrite(m_picture, picture));
    CArch arch;
    arch.m_Settings.m_nSourceMode = 3;
    arch.m_Settings.m_strImage = m_picture;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    m_site.Put("/ads/list.txt", m_site.Url("/ads/banner.html") + "\r\n");
    m_site.Put("/ads/banner.html",
               "<html><body style=\"margin:0\"><a href=\"/x\"><img src=\"banner.png\"></a></body></html>");
    m_site.Put("/ads/banner.png", PngOf(160, 48, cv::Scalar(40, 40, 220)));
    m_site.Put("/version.txt", "9.8.7.6");
    setenv("ORNVIS_MAKER_SITE", m_site.Url("").c_str(), 1);
    m_dlg = new COrnvisDlg();
    m_dlg->OnInitDialog();
    m_dlg->Show();
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("Image source") != std::string::npos; }, 60s)) << ReadOrnvisLog();
  }
  void TearDown() override {
    if (m_dlg != nullptr) {
      m_dlg->m_fnRunDialog = nullptr;
      m_dlg->Close();
      PumpWx(500ms);
    }
    unsetenv("ORNVIS_MAKER_SITE");
    probes::CloseProbeDisplay(m_display);
    std::filesystem::remove(m_picture);
  }

  // The main window's menu item, as the user picks it.
  void Menu(int command) {
    wxCommandEvent event(wxEVT_MENU, WxMenuId(command));
    event.SetEventObject(m_dlg);
    m_dlg->GetEventHandler()->ProcessEvent(event);
  }
  // The main window's button, as the user clicks it.
  void Click(int id) {
    wxWindow* button = m_dlg->Control(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }

  // The dialog the menu command runs, shown for a look instead of modally.
  void OpenDialogFromMenu(int command, const std::string& name, const std::string& language) {
    bool ran = false;
    m_dlg->m_fnRunDialog = [&](wxDialog& dialog) {
      ran = true;
      dialog.Show();
      PumpWx(300ms);
      ExpectNoCutLabel(&dialog, name + " (" + language + ")");
      Screenshot(&dialog, name + "-" + language);
      dialog.Hide();
      return static_cast<int>(wxID_CANCEL);
    };
    Menu(command);
    m_dlg->m_fnRunDialog = nullptr;
    EXPECT_TRUE(ran) << name << " did not open from its menu item";
  }

  static inline bool s_started = false;
  COrnvisDlg* m_dlg = nullptr;
  Display* m_display = nullptr;
  std::string m_picture;
  CLoopbackHttpServer m_site;
};

}  // namespace

TEST_F(PeripheryWindows, EveryWindowInEveryLanguageShowsItsLabelsWhole) {
  std::printf("screenshots: %s\n", ScreenshotFolder().c_str());
  // The banner comes once the site's list is read; the "Hide banner" button shows with it.
  EXPECT_TRUE(PumpWxUntil([&] { return m_dlg->Control(IDC_HIDE_BANNER)->IsShown(); }, 60s)) << "no banner came";
  for (const LanguageEntry& entry : LanguageTable) {
    const std::string language = LanguageLabel(entry);
    SCOPED_TRACE(language);
    Menu(entry.id);
    ASSERT_EQ(g_nLanguageId, entry.id);
    PumpWx(300ms);

    // The main window with the image and the banner: every control of every mode is checked, since each
    // mode shows its own at the same places.
    ExpectNoCutLabel(m_dlg, "main window (" + language + ")");
    Screenshot(m_dlg, "main-window-banner-" + language);
    OpenDialogFromMenu(ID_ABOUT, "about", language);
    OpenDialogFromMenu(ID_SETTINGS, "settings", language);

    // The tray preview, as the tray menu's "Tray window" asks for it.
    m_dlg->OnMenuCommand(ID_TRAY_WINDOW);
    CTrayWindow* tray = FindTopLevelOf<CTrayWindow>();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(PumpWxUntil([&] { return tray->Running(); }, 30s)) << ReadOrnvisLog();
    PumpWx(1s);
    // The picture only: two colours and their edge.
    Screenshot(tray, "tray-window-" + language, 2);
    m_dlg->OnMenuCommand(ID_TRAY_WINDOW);
    PumpWx(300ms);
    EXPECT_EQ(FindTopLevelOf<CTrayWindow>(), nullptr);

    // The update check's question, from the helper process: the site names a newer version.
    std::thread check([this] {
      UpdateCheckContext context = ProgramUpdateCheckContext([](const std::string&) {});
      context.versionUrl = m_site.Url("/version.txt");
      context.open = [](const std::string&) { return true; };
      CheckForUpdate(context);
    });
    wxRect box;
    EXPECT_TRUE(PumpWxUntil([&] { return FindHelperBox(m_display, &box) != 0; }, 30s)) << "no question box";
    if (box.width > 0) {
      PumpWx(500ms);
      Screenshot(box, "update-question-" + language);
    }
    while (FindHelperBox(m_display, &box) != 0) PumpWx(200ms);
    check.join();
  }

  // The desktop mode from its menu item, and the area selector from its button.
  Menu(ID_MODE_DESKTOP);
  ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("Mode: Desktop") != std::string::npos; }, 60s)) << ReadOrnvisLog();
  for (const LanguageEntry& entry : LanguageTable) {
    const std::string language = LanguageLabel(entry);
    SCOPED_TRACE(language);
    Menu(entry.id);
    PumpWx(300ms);
    Click(IDC_SELECT_AREA);
    CDesktopSelectArea* selector = FindTopLevelOf<CDesktopSelectArea>();
    ASSERT_NE(selector, nullptr);
    PumpWx(500ms);
    // With the whole screen captured, a first selector opens at the top left, 400x300.
    EXPECT_EQ(selector->Caption(), GetLangString(IDS_TEXT_PICTURE) + ": 400x300 -> " + GetLangString(IDS_TEXT_FRAME) +
                                       ": 400x300");
    ExpectNoCutLabel(selector, "area selector (" + language + ")");
    Screenshot(selector, "area-selector-" + language);
    ExpectNoCutLabel(m_dlg, "main window, desktop mode (" + language + ")");
    Screenshot(m_dlg, "main-window-desktop-" + language);
    selector->OnCancel();
    PumpWx(300ms);
  }
  Menu(ID_LANGUAGE_ENGLISH);
}
