// The main window's sources inside the test process, under a private display: each mode builds its capture
// object and the frames reach a virtual camera; the handlers that change the source rebuild it; a missing
// file and a failed start are refused without a crash; the window shows the preview.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/DesktopCapture.h"
#include "ornvis/engine/ImageCapture.h"
#include "ornvis/engine/Log.h"
#include "ornvis/engine/WebcamCapture.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/DesktopSelectArea.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/OrnvisDlgPeriphery.h"
#include "ornvis/ui/AboutDlg.h"
#include "ornvis/ui/SettingsDlg.h"
#include "ornvis/ui/VisualControlPiP.h"
#include "platform/base/KnownFolders.h"
#include "platform/ui/MessageBox.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

// What the tests read of the window's sources.
struct OrnvisDlgSourceProbe {
  static int CaptureObjects(const COrnvisDlg& dlg) {
    return (dlg.m_pWebcamCapture ? 1 : 0) + (dlg.m_pDesktopCapture ? 1 : 0) + (dlg.m_pImageCapture ? 1 : 0);
  }
  static bool HasDesktop(const COrnvisDlg& dlg) { return dlg.m_pDesktopCapture != nullptr; }
  static bool HasImage(const COrnvisDlg& dlg) { return dlg.m_pImageCapture != nullptr; }
  static bool HasWebcam(const COrnvisDlg& dlg) { return dlg.m_pWebcamCapture != nullptr; }
  static std::vector<std::pair<int, int>> Resolutions(const COrnvisDlg& dlg) { return dlg.m_vResolutions; }
  static ArchSettings& Settings(COrnvisDlg& dlg) { return dlg.m_pArch->m_Settings; }
  static FeedState& Feed(COrnvisDlg& dlg) { return dlg.m_feed; }
  static void SetArea(COrnvisDlg& dlg, RECT area) { dlg.m_rcDesktopArea = area; }
  static bool Paused(const COrnvisDlg& dlg) { return dlg.m_bPaused; }
  static int Rotation(const COrnvisDlg& dlg) { return dlg.m_nRotation; }
  static wxWindow* Preview(const COrnvisDlg& dlg) { return dlg.m_wndPreview; }
  static RECT PreviewRect(const COrnvisDlg& dlg) { return dlg.GetPreviewRect(); }
  static CDesktopSelectArea* Selector(const COrnvisDlg& dlg) { return dlg.m_pDesktopSelectArea; }
  static const CPiPEngine* PiPEngine(const COrnvisDlg& dlg) { return dlg.m_pPiPEngine; }
  static int BannerState(const COrnvisDlg& dlg) { return dlg.m_periphery->adLoader->State(); }
  // The page whose link view is over the preview; empty while none is.
  static std::string BannerLink(const COrnvisDlg& dlg) {
    return dlg.m_periphery->linkView != nullptr ? dlg.m_periphery->bannerLink : std::string();
  }
};

namespace {

using namespace std::chrono_literals;
using Probe = OrnvisDlgSourceProbe;


int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// A 400 x 300 picture: yellow top half, cyan bottom half, a magenta block at the top-left corner.
std::string WriteTestPicture(const std::string& folder) {
  cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(0, 255, 255));
  picture(cv::Rect(0, 150, 400, 150)).setTo(cv::Scalar(255, 255, 0));
  picture(cv::Rect(0, 0, 40, 30)).setTo(cv::Scalar(255, 0, 255));
  const std::string path = folder + "/picture.png";
  cv::imwrite(path, picture);
  return path;
}

// The pixel at (x, y) from the top of a bottom-up 24-bit frame.
Bgr FramePixel(const std::vector<BYTE>& frame, int width, int height, int x, int y) {
  const BYTE* p = frame.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
  return {p[0], p[1], p[2]};
}

void ExpectNear(Bgr got, Bgr want, const std::string& label) {
  EXPECT_NEAR(got.b, want.b, 40) << label;
  EXPECT_NEAR(got.g, want.g, 40) << label;
  EXPECT_NEAR(got.r, want.r, 40) << label;
}

constexpr Bgr kYellow{0, 255, 255};
constexpr Bgr kCyan{255, 255, 0};
constexpr Bgr kMagenta{255, 0, 255};

class SourceModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "200", 1);
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
    s_registered = RegisterPlugin("Framecatch.ax");
    s_started = s_registered && StartWxTestApp("ornvis_source_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  static inline bool s_registered = false;
  static inline bool s_started = false;

  void SetUp() override {
    // Checked in every test: a failure in the suite's set-up would only mark the tests skipped, and a run
    // without a display or with a broken start would pass.
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_registered) << "Framecatch.ax could not be registered";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
    m_folder = std::filesystem::temp_directory_path() / ("ornvis-source-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_folder);
    Display* painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(painter, nullptr);
    PaintKnownPicture(painter);
    XCloseDisplay(painter);
    // Every test starts as a first start: no settings, no log.
    std::filesystem::remove(DefaultLogPath());
    std::filesystem::remove(GetRoamingAppDataFolder(false) + "/Ornvis/Ornvis.arc");
    // Boxes are answered at once and kept for the tests to read.
    SetMessageBoxOverride([this](const MessageBoxRequest& box) {
      m_boxes.push_back(box.text);
      return IDOK;
    });
    m_dlg = new COrnvisDlg();
    m_dlg->OnInitDialog();
    Probe::Feed(*m_dlg).m_fnFindCamera = [this] { return &m_camera; };
    m_dlg->Show();
    // Timer 0 starts the source: no webcam is registered here, so its box shows and closes by itself.
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("No webcam for capture") != std::string::npos; }, 60s));
  }
  void TearDown() override {
    if (m_dlg != nullptr) {  // null when the set-up stopped early
      m_dlg->Close();
      PumpWx(300ms);
    }
    SetMessageBoxOverride(nullptr);
    std::filesystem::remove_all(m_folder);
  }

  // The preview's colours as the screen shows them, a fifth from its top and from its bottom at its right
  // edge (where the desktop's picture of itself does not reach); none when the screen cannot be read. Given
  // a name, the preview is kept beside the build as <name>.png.
  std::optional<std::pair<Bgr, Bgr>> PreviewProbes(const std::string& shot = "") const {
    wxWindow* preview = Probe::Preview(*m_dlg);
    const wxPoint at = preview->GetScreenPosition();
    const wxSize size = preview->GetSize();
    std::vector<std::uint8_t> rgb;
    if (!CaptureScreenRect(at.x, at.y, size.GetWidth(), size.GetHeight(), rgb)) return std::nullopt;
    if (!shot.empty()) {
      cv::Mat image(size.GetHeight(), size.GetWidth(), CV_8UC3, rgb.data());
      cv::Mat bgr;
      cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
      cv::imwrite(std::string(ORN_BIN_DIR) + "/../" + shot + ".png", bgr);
    }
    auto pixel = [&](int x, int y) {
      const std::uint8_t* p = rgb.data() + (static_cast<size_t>(y) * size.GetWidth() + x) * 3;
      return Bgr{p[2], p[1], p[0]};
    };
    const int x = size.GetWidth() * 7 / 8;
    return std::make_pair(pixel(x, size.GetHeight() / 5), pixel(x, size.GetHeight() * 4 / 5));
  }
  // Whether the preview shows those colours there, each channel within 40.
  bool PreviewShows(Bgr top, Bgr bottom) const {
    auto within = [](Bgr got, Bgr want) {
      return std::abs(got.b - want.b) <= 40 && std::abs(got.g - want.g) <= 40 && std::abs(got.r - want.r) <= 40;
    };
    const auto probes = PreviewProbes();
    return probes && within(probes->first, top) && within(probes->second, bottom);
  }

  // Waits for new frames at the camera and returns the newest.
  std::vector<BYTE> NextFrame(const std::string& label) {
    const int before = m_camera.Count();
    EXPECT_TRUE(PumpWxUntil([&] { return m_camera.Count() > before + 1; }, 30s)) << label << ": no frames";
    return m_camera.Last();
  }

  // The picture-in-picture dialog answers as a user who chose the test webcam and the preview's lower right
  // quarter (the preview as it is now).
  void AnswerPiPWithTheWebcamInTheLowerRightQuarter() {
    const wxSize preview = Probe::Preview(*m_dlg)->GetClientSize();
    m_dlg->m_fnRunDialog = [preview](wxDialog& dialog) {
      auto& pip = dynamic_cast<CVisualControlPiP&>(dialog);
      pip.m_typeMode = CVisualControlPiP::kWebcam;
      pip.m_strSource = "Studio Test Webcam";
      pip.m_rcInset = RECT{preview.GetWidth() / 2, preview.GetHeight() / 2, preview.GetWidth(), preview.GetHeight()};
      return static_cast<int>(wxID_OK);
    };
  }

  std::string Text(int id) const {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(m_dlg->Control(id))) return edit->GetValue().utf8_string();
    return {};
  }
  std::vector<std::string> Items(int id) const {
    std::vector<std::string> items;
    if (auto* list = dynamic_cast<wxChoice*>(m_dlg->Control(id))) {
      for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i).utf8_string());
    }
    return items;
  }
  std::string Selected(int id) const {
    auto* list = dynamic_cast<wxChoice*>(m_dlg->Control(id));
    return list != nullptr ? list->GetStringSelection().utf8_string() : "";
  }

  COrnvisDlg* m_dlg = nullptr;
  std::vector<std::string> m_boxes;
  CRecordingCamera m_camera;
  std::filesystem::path m_folder;
};

}  // namespace

TEST_F(SourceModes, DesktopModeSendsTheScreenUprightToTheCameraAndLaysTheWindowOutForIt) {
  m_camera.Want(320, 180);
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  EXPECT_EQ(Probe::CaptureObjects(*m_dlg), 1);
  EXPECT_EQ(Probe::Settings(*m_dlg).m_nSourceMode, 2);
  // The Xvfb screen is 1280 x 800: wider than 4:3, so the label says 16:9.
  EXPECT_EQ(Items(IDC_RESOLUTION_LIST), (std::vector<std::string>{"1280x800  16:9"}));
  EXPECT_EQ(Items(IDC_FRAMERATE_LIST), (std::vector<std::string>{"5", "10", "15", "20", "25", "30"}));
  EXPECT_EQ(Selected(IDC_FRAMERATE_LIST), "25");
  const std::vector<BYTE> frame = NextFrame("desktop");
  ASSERT_EQ(frame.size(), 320u * 180 * 3);
  // 16:10 into 16:9: 288 columns of picture between black bars. Far right of the screen: red above,
  // blue below (the window itself sits at the top left).
  ExpectNear(FramePixel(frame, 320, 180, 3, 90), kBlack, "left bar");
  ExpectNear(FramePixel(frame, 320, 180, 290, 20), kRed, "top right");
  ExpectNear(FramePixel(frame, 320, 180, 290, 160), kBlue, "bottom right");
  // The preview is 640 wide and as high as the frame's aspect asks.
  wxWindow* preview = Probe::Preview(*m_dlg);
  EXPECT_EQ(preview->GetSize().GetWidth(), 640);
  EXPECT_EQ(preview->GetSize().GetHeight(), 400);
}

// The rectangle the banner is laid into and the zoom's points are scaled by is the preview window itself,
// border included: (0, 0) to its width and height, for every size the preview takes.
TEST_F(SourceModes, ThePreviewRectangleIsThePreviewWindowsOwnSize) {
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  for (int mode : {ID_MODE_DESKTOP, ID_MODE_IMAGE}) {
    m_dlg->OnMenuCommand(mode);
    ASSERT_EQ(Probe::CaptureObjects(*m_dlg), 1) << mode;
    const wxSize window = Probe::Preview(*m_dlg)->GetSize();
    const RECT rect = Probe::PreviewRect(*m_dlg);
    EXPECT_EQ(rect.left, 0) << mode;
    EXPECT_EQ(rect.top, 0) << mode;
    EXPECT_EQ(rect.right, window.GetWidth()) << mode;
    EXPECT_EQ(rect.bottom, window.GetHeight()) << mode;
  }
}

TEST_F(SourceModes, AnAreaChangeAndTheFullAreaRebuildTheDesktopAtTheirSizes) {
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  struct Case {
    RECT area;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      {{700, 100, 1341, 580}, {800, 600}},  // 641 x 480
      {{700, 100, 1200, 300}, {512, 384}},  // 500 x 200
      {{0, 0, -1, -1}, {1280, 800}},
  };
  for (const Case& c : cases) {
    Probe::SetArea(*m_dlg, c.area);
    m_dlg->OnDesktopAreaChanged();
    ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
    EXPECT_EQ(Probe::Resolutions(*m_dlg), (std::vector<std::pair<int, int>>{c.size}));
  }
  m_camera.Want(640, 480);
  Probe::SetArea(*m_dlg, {700, 100, 1340, 580});  // 640 x 480 of red over blue
  m_dlg->OnDesktopAreaChanged();
  std::vector<BYTE> frame = NextFrame("area");
  ExpectNear(FramePixel(frame, 640, 480, 320, 100), kRed, "area top");
  ExpectNear(FramePixel(frame, 640, 480, 320, 400), kBlue, "area bottom");
  m_dlg->OnBnClickedFullArea();
  EXPECT_EQ(Probe::Resolutions(*m_dlg), (std::vector<std::pair<int, int>>{{1280, 800}}));
}

TEST_F(SourceModes, ImageModeShowsThePictureAndRotationRebuildsIt) {
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  m_camera.Want(400, 300);
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_TRUE(Probe::HasImage(*m_dlg));
  EXPECT_EQ(Probe::CaptureObjects(*m_dlg), 1);
  EXPECT_EQ(Items(IDC_RESOLUTION_LIST), (std::vector<std::string>{"400x300  4:3"}));
  EXPECT_EQ(Items(IDC_FRAMERATE_LIST), (std::vector<std::string>{"5"}));
  std::vector<BYTE> frame = NextFrame("image");
  ExpectNear(FramePixel(frame, 400, 300, 200, 60), kYellow, "top");
  ExpectNear(FramePixel(frame, 400, 300, 200, 240), kCyan, "bottom");
  ExpectNear(FramePixel(frame, 400, 300, 10, 10), kMagenta, "corner");
  // A quarter turn left: the 300 x 400 picture goes into 640 x 480 with the top half now on the left.
  m_camera.Want(640, 480);
  m_dlg->OnBnClickedRotateLeft();
  EXPECT_EQ(Probe::Rotation(*m_dlg), 1);
  ASSERT_TRUE(Probe::HasImage(*m_dlg));
  EXPECT_EQ(Probe::Resolutions(*m_dlg), (std::vector<std::pair<int, int>>{{640, 480}}));
  frame = NextFrame("rotated left");
  ExpectNear(FramePixel(frame, 640, 480, 10, 240), kBlack, "left bar");
  ExpectNear(FramePixel(frame, 640, 480, 250, 240), kYellow, "left of the turned picture");
  ExpectNear(FramePixel(frame, 640, 480, 390, 240), kCyan, "right of the turned picture");
  // The magenta corner turns to the bottom left.
  ExpectNear(FramePixel(frame, 640, 480, 155, 465), kMagenta, "turned corner");
  m_dlg->OnBnClickedRotateRight();
  m_dlg->OnBnClickedRotateRight();
  EXPECT_EQ(Probe::Rotation(*m_dlg), -1);
  frame = NextFrame("rotated right");
  ExpectNear(FramePixel(frame, 640, 480, 250, 240), kCyan, "left of the picture turned right");
}

TEST_F(SourceModes, AMissingImageIsRefusedWithItsPathAndForgotten) {
  const std::string missing = m_folder.string() + "/gone.png";
  Probe::Settings(*m_dlg).m_strImage = missing;
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  EXPECT_FALSE(Probe::HasImage(*m_dlg));
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_EQ(m_boxes.back(), "Error: The file is not existed: " + missing + "\nLoad another file");
  EXPECT_EQ(Probe::Settings(*m_dlg).m_strImage, "");
  EXPECT_EQ(Text(IDC_IMAGE_PATH), "");
}

TEST_F(SourceModes, ImageModeWithoutAPictureKeepsTheOldSourceUntilOneIsOpened) {
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  Probe::Settings(*m_dlg).m_strImage.clear();
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  EXPECT_TRUE(Probe::HasDesktop(*m_dlg));
  EXPECT_EQ(Probe::Settings(*m_dlg).m_nSourceMode, 2);
  // Cancelling the file dialog still builds the image source: with no picture, that is the missing-file box.
  m_dlg->m_fnChooseFile = [](const std::string&) { return std::optional<std::string>(); };
  m_dlg->OnBnClickedOpenFile();
  EXPECT_FALSE(Probe::HasDesktop(*m_dlg));
  EXPECT_FALSE(Probe::HasImage(*m_dlg));
  const std::string picture = WriteTestPicture(m_folder.string());
  std::string filter;
  m_dlg->m_fnChooseFile = [&](const std::string& f) {
    filter = f;
    return std::optional<std::string>(picture);
  };
  m_dlg->OnBnClickedOpenFile();
  EXPECT_EQ(filter.rfind("Image files|*.bmp;", 0), 0u) << filter;
  EXPECT_TRUE(Probe::HasImage(*m_dlg));
  EXPECT_EQ(Text(IDC_IMAGE_PATH), picture);
  EXPECT_NE(ReadOrnvisLog().find("Loaded the image file: " + picture + "."), std::string::npos);
}

TEST_F(SourceModes, PauseAndPlayWithoutASourceChangeNothing) {
  // Webcam mode without a webcam: the box, no state change.
  m_dlg->OnBnClickedPausePlay();
  EXPECT_FALSE(Probe::Paused(*m_dlg));
  EXPECT_TRUE(PumpWxUntil(
      [] { return ReadOrnvisLog().find("No webcam is available for this operation") != std::string::npos; }, 10s));
  // Image mode whose picture cannot be read: no object, and pause/play does nothing.
  const std::string bad = (m_folder / "not-a-picture.png").string();
  std::ofstream(bad) << "plain text";
  Probe::Settings(*m_dlg).m_strImage = bad;
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_FALSE(Probe::HasImage(*m_dlg));
  m_dlg->OnBnClickedPausePlay();
  m_dlg->OnBnClickedPausePlay();
  EXPECT_FALSE(Probe::Paused(*m_dlg));
  // A running desktop pauses and resumes.
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  m_dlg->OnBnClickedPausePlay();
  EXPECT_TRUE(Probe::Paused(*m_dlg));
  m_dlg->OnBnClickedPausePlay();
  EXPECT_FALSE(Probe::Paused(*m_dlg));
  NextFrame("resumed desktop");
}

TEST_F(SourceModes, SwitchingModesTenTimesLeavesOneSourceAndNoStaleThread) {
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  PumpWx(500ms);
  const int threads = ThreadCount();
  for (int i = 0; i < 10; ++i) {
    m_dlg->OnMenuCommand(i % 2 == 0 ? ID_MODE_DESKTOP : ID_MODE_IMAGE);
    EXPECT_EQ(Probe::CaptureObjects(*m_dlg), 1) << i;
  }
  EXPECT_TRUE(Probe::HasImage(*m_dlg));
  PumpWx(500ms);
  EXPECT_LE(ThreadCount(), threads);
  // The webcam mode with no webcam leaves none.
  m_dlg->OnMenuCommand(ID_MODE_WEBCAM);
  EXPECT_EQ(Probe::CaptureObjects(*m_dlg), 0);
}

TEST_F(SourceModes, WindowShowsTheSourceInItsPreviewInEveryMode) {
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  struct Case {
    int command;
    const char* name;
    Bgr top, bottom;
  };
  const Case cases[] = {
      {ID_MODE_IMAGE, "image", kYellow, kCyan},
      {ID_MODE_DESKTOP, "desktop", kRed, kBlue},
  };
  for (const Case& c : cases) {
    m_dlg->OnMenuCommand(c.command);
    m_dlg->Raise();
    // The screen shows the new source once its first pictures are painted, however long a loaded machine
    // takes for that; the last look is judged.
    PumpWxUntil([&] { return PreviewShows(c.top, c.bottom); }, 30s);
    const auto probes = PreviewProbes(std::string("preview-") + c.name);
    ASSERT_TRUE(probes.has_value()) << c.name;
    ExpectNear(probes->first, c.top, std::string(c.name) + " preview top");
    ExpectNear(probes->second, c.bottom, std::string(c.name) + " preview bottom");
  }
}

// An open that fails leaves nothing of the source that went: the preview turns black rather than keep the
// desktop's last picture.
TEST_F(SourceModes, AFailedOpenClearsThePreview) {
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  m_dlg->Raise();
  ASSERT_TRUE(PumpWxUntil([&] { return PreviewShows(kRed, kBlue); }, 30s)) << "the desktop never showed";
  const std::string bad = (m_folder / "not-a-picture.png").string();
  std::ofstream(bad) << "plain text";
  Probe::Settings(*m_dlg).m_strImage = bad;
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_FALSE(Probe::HasImage(*m_dlg));
  ASSERT_EQ(Probe::CaptureObjects(*m_dlg), 0);
  PumpWxUntil([&] { return PreviewShows(kBlack, kBlack); }, 30s);
  const auto probes = PreviewProbes("preview-failed-open");
  ASSERT_TRUE(probes.has_value());
  ExpectNear(probes->first, kBlack, "preview top after the failed open");
  ExpectNear(probes->second, kBlack, "preview bottom after the failed open");
}

TEST_F(SourceModes, TheAreaSelectorRebuildsTheDesktopWithItsRectangleAndCancelKeepsTheSource) {
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  m_dlg->OnBnClickedSelectArea();
  CDesktopSelectArea* selector = Probe::Selector(*m_dlg);
  ASSERT_NE(selector, nullptr);
  PumpWx(300ms);
  // While the whole screen is captured the selector opens at the top left, 400 x 300, while the button and
  // the menu wait for it.
  EXPECT_EQ(selector->Caption(), "Picture: 400x300 -> Frame: 400x300");
  EXPECT_EQ(selector->GetScreenRect(), wxRect(0, 0, 400, 300));
  EXPECT_FALSE(m_dlg->Control(IDC_SELECT_AREA)->IsEnabled());
  selector->SetSize(700, 100, 150, 40);
  PumpWx(300ms);
  EXPECT_EQ(selector->GetSize(), wxSize(200, 56));
  selector->SetSize(700, 100, 641, 480);
  PumpWx(300ms);
  EXPECT_EQ(selector->Caption(), "Picture: 641x480 -> Frame: 800x600");
  selector->OnOK();
  ASSERT_TRUE(PumpWxUntil(
      [&] { return Probe::Resolutions(*m_dlg) == std::vector<std::pair<int, int>>{{800, 600}}; }, 20s));
  EXPECT_EQ(Probe::Selector(*m_dlg), nullptr);
  EXPECT_TRUE(m_dlg->Control(IDC_SELECT_AREA)->IsEnabled());
  EXPECT_NE(ReadOrnvisLog().find("Selected area: left=700 right=1341 top=100 bottom=580"), std::string::npos);
  // A second selector opens where the area is; cancelling it keeps the source as it was.
  m_dlg->OnBnClickedSelectArea();
  selector = Probe::Selector(*m_dlg);
  ASSERT_NE(selector, nullptr);
  PumpWx(300ms);
  EXPECT_EQ(selector->Caption(), "Picture: 641x480 -> Frame: 800x600");
  selector->SetSize(0, 0, 300, 300);
  selector->OnCancel();
  PumpWx(500ms);
  EXPECT_EQ(Probe::Resolutions(*m_dlg), (std::vector<std::pair<int, int>>{{800, 600}}));
  EXPECT_NE(ReadOrnvisLog().find("Selected area canceled"), std::string::npos);
}

TEST_F(SourceModes, WebcamResolutionAndFrameRateChangesRebuildTheWebcamAndOnlyANewPictureTurnsPictureInPictureOff) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  // Only the webcam without "Ornvis" in its name is offered.
  ASSERT_EQ(m_dlg->FillWebcamNameList(), 1);
  EXPECT_EQ(Items(IDC_WEBCAM_LIST), (std::vector<std::string>{"Studio Test Webcam"}));
  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  m_dlg->OnMenuCommand(ID_MODE_WEBCAM);
  ASSERT_TRUE(Probe::HasWebcam(*m_dlg));
  EXPECT_EQ(Items(IDC_RESOLUTION_LIST), (std::vector<std::string>{"320x240  4:3", "640x480  4:3"}));
  EXPECT_EQ(Selected(IDC_RESOLUTION_LIST), "640x480  4:3");
  m_camera.Want(640, 480);
  std::vector<BYTE> frame = NextFrame("webcam");
  ExpectTestPicture(frame.data(), 640, 480, 3, 640 * 3, 4, "webcam");

  struct Change {
    const char* label;
    std::function<void()> act;
    int width, height, fps;
    bool turnsPiPOff;  // a new size or webcam does; a new rate keeps the inset as it was
  };
  auto choose = [this](int id, int index) {
    auto* list = dynamic_cast<wxChoice*>(m_dlg->Control(id));
    list->SetSelection(index);
  };
  const Change changes[] = {
      {"resolution 320x240", [&] { choose(IDC_RESOLUTION_LIST, 0); m_dlg->OnCbnSelchangeResolution(); }, 320, 240, 25,
       true},
      {"frame rate 10", [&] { choose(IDC_FRAMERATE_LIST, 1); m_dlg->OnCbnSelchangeFrameRate(); }, 320, 240, 10, false},
      {"same webcam again", [&] { m_dlg->OnCbnSelchangeWebcam(); }, 320, 240, 10, true},
  };
  for (const Change& c : changes) {
    Probe::Settings(*m_dlg).m_bPiP = 1;
    Probe::Settings(*m_dlg).m_strPiPSource = "Studio Test Webcam";
    c.act();
    ASSERT_TRUE(Probe::HasWebcam(*m_dlg)) << c.label;
    EXPECT_EQ(Probe::Settings(*m_dlg).m_nWidth, c.width) << c.label;
    EXPECT_EQ(Probe::Settings(*m_dlg).m_nHeight, c.height) << c.label;
    EXPECT_EQ(static_cast<int>(Probe::Settings(*m_dlg).m_nFrameRate), c.fps) << c.label;
    EXPECT_EQ(Selected(IDC_FRAMERATE_LIST), std::to_string(c.fps)) << c.label;
    EXPECT_EQ(Probe::Settings(*m_dlg).m_bPiP, c.turnsPiPOff ? 0 : 1) << c.label;
    EXPECT_EQ(Probe::Settings(*m_dlg).m_strPiPSource, c.turnsPiPOff ? "" : "Studio Test Webcam") << c.label;
  }
  m_camera.Want(320, 240);
  frame = NextFrame("webcam at 320x240");
  ExpectTestPicture(frame.data(), 320, 240, 3, 320 * 3, 8, "webcam at 320x240");
  // The window shows the webcam: a screenshot of the preview, probed at the picture's colour bars.
  PumpWx(1000ms);
  wxWindow* preview = Probe::Preview(*m_dlg);
  const wxPoint at = preview->GetScreenPosition();
  const wxSize size = preview->GetSize();
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(CaptureScreenRect(at.x, at.y, size.GetWidth(), size.GetHeight(), rgb));
  cv::Mat image(size.GetHeight(), size.GetWidth(), CV_8UC3, rgb.data());
  cv::Mat bgr;
  cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite(std::string(ORN_BIN_DIR) + "/../preview-webcam.png", bgr);
  cv::Mat bottomUp;
  cv::flip(bgr, bottomUp, 0);
  ExpectTestPicture(bottomUp.data, size.GetWidth(), size.GetHeight(), 3, static_cast<int>(bottomUp.step), 24,
                    "webcam preview");
}

TEST_F(SourceModes, ThePictureInPictureCommandSetsTheInsetChosenInItsDialogAndTurnsItOffAgain) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  ASSERT_EQ(m_dlg->FillWebcamNameList(), 1);
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_TRUE(Probe::HasImage(*m_dlg));
  AnswerPiPWithTheWebcamInTheLowerRightQuarter();
  m_dlg->OnMenuCommand(ID_PIP_MODE);
  ASSERT_TRUE(Probe::HasImage(*m_dlg));
  const ArchSettings& s = Probe::Settings(*m_dlg);
  EXPECT_EQ(s.m_bPiP, 1);
  EXPECT_EQ(s.m_strPiPSource, "Studio Test Webcam");
  EXPECT_EQ(s.m_rcPiPFrame.left, 200);
  EXPECT_EQ(s.m_rcPiPFrame.top, 150);
  EXPECT_EQ(s.m_rcPiPFrame.right, 400);
  EXPECT_EQ(s.m_rcPiPFrame.bottom, 300);
  // With the inset the image runs at 25 frames a second.
  EXPECT_EQ(Items(IDC_FRAMERATE_LIST), (std::vector<std::string>{"25"}));
  m_camera.Want(400, 300);
  std::vector<BYTE> frame = NextFrame("inset");
  ExpectNear(FramePixel(frame, 400, 300, 100, 60), kYellow, "picture around the inset");
  ExpectNear(FramePixel(frame, 400, 300, 210, 250), Bgr{255, 255, 255}, "the inset's first bar");
  // The command again turns it off: the plain picture, the settings cleared.
  m_dlg->OnMenuCommand(ID_PIP_MODE);
  EXPECT_EQ(Probe::Settings(*m_dlg).m_bPiP, 0);
  EXPECT_EQ(Items(IDC_FRAMERATE_LIST), (std::vector<std::string>{"5"}));
  frame = NextFrame("inset off");
  ExpectNear(FramePixel(frame, 400, 300, 210, 250), kCyan, "the picture where the inset was");
}

// The output quality chosen in the settings reaches the running inset: its colour bars, drawn with the
// nearest pixel (the first choice) until then, blend at their edges once the second choice (bilinear) is
// taken, as a camera client sees them.
TEST_F(SourceModes, TheQualityChosenInTheSettingsReachesTheRunningInset) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  ASSERT_EQ(m_dlg->FillWebcamNameList(), 1);
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_TRUE(Probe::HasImage(*m_dlg));
  ASSERT_EQ(Probe::Settings(*m_dlg).m_nResize.load(), 0);
  // An inset of no whole ratio to the webcam's picture: the nearest pixel keeps the bars' own colours,
  // bilinear resizing blends two bars where they meet.
  const wxSize preview = Probe::Preview(*m_dlg)->GetClientSize();
  m_dlg->m_fnRunDialog = [preview](wxDialog& dialog) {
    auto& pip = dynamic_cast<CVisualControlPiP&>(dialog);
    pip.m_typeMode = CVisualControlPiP::kWebcam;
    pip.m_strSource = "Studio Test Webcam";
    pip.m_rcInset = RECT{preview.GetWidth() / 3, preview.GetHeight() / 3, preview.GetWidth() - 7, preview.GetHeight() - 5};
    return static_cast<int>(wxID_OK);
  };
  m_dlg->OnMenuCommand(ID_PIP_MODE);
  ASSERT_NE(Probe::PiPEngine(*m_dlg), nullptr);
  const RECT inset = Probe::Settings(*m_dlg).m_rcPiPFrame;
  ASSERT_GT(inset.right - inset.left, 100);
  const int row = (inset.top + inset.bottom) / 2;
  m_camera.Want(400, 300);
  auto rowColours = [&](const std::vector<BYTE>& frame) {
    std::set<std::uint32_t> colours;
    for (int x = inset.left + 2; x < inset.right - 2; ++x) {
      const Bgr p = FramePixel(frame, 400, 300, x, row);
      colours.insert(std::uint32_t(p.b) << 16 | std::uint32_t(p.g) << 8 | p.r);
    }
    return colours.size();
  };
  // Once the inset shows (its first bar white), the colours along its middle row.
  std::vector<BYTE> frame;
  const auto shown = std::chrono::steady_clock::now() + 30s;
  do {
    frame = NextFrame("inset");
    const Bgr first = FramePixel(frame, 400, 300, inset.left + 4, row);
    if (first.b > 215 && first.g > 215 && first.r > 215) break;
  } while (std::chrono::steady_clock::now() < shown);
  ExpectNear(FramePixel(frame, 400, 300, inset.left + 4, row), Bgr{255, 255, 255}, "the inset's first bar");
  const size_t sharp = rowColours(frame);
  ASSERT_LE(sharp, 10u) << "nearest-pixel resizing blended the bars";
  m_dlg->m_fnRunDialog = [](wxDialog& dialog) {
    auto* settings = dynamic_cast<CSettings*>(&dialog);
    auto* quality = dynamic_cast<wxChoice*>(dialog.FindWindow(1010));
    if (settings == nullptr || quality == nullptr) return static_cast<int>(wxID_CANCEL);
    quality->SetSelection(1);
    settings->OnCbnSelchangeQuality();
    return static_cast<int>(wxID_OK);
  };
  m_dlg->OnMenuCommand(ID_SETTINGS);
  EXPECT_EQ(Probe::Settings(*m_dlg).m_nResize.load(), 1);
  // The mixer takes the new code within a frame or two; a frame that still shows the old one is passed over.
  // The nearest pixel copies the bars' own colours, so any colour more is a blend.
  size_t blended = 0;
  const auto end = std::chrono::steady_clock::now() + 30s;
  do {
    blended = rowColours(NextFrame("after the settings"));
  } while (blended <= sharp && std::chrono::steady_clock::now() < end);
  EXPECT_GT(blended, sharp) << "the inset kept its resize: " << sharp << " colours before, " << blended << " after";
}

// A rotation and a frame-rate change rebuild the source with the inset it had: the engine, its settings and
// the menu's mark stay, and the camera shows the inset over the rebuilt picture.
TEST_F(SourceModes, ARotationAndAFrameRateChangeKeepPictureInPicture) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  ASSERT_EQ(m_dlg->FillWebcamNameList(), 1);
  Probe::Settings(*m_dlg).m_strImage = WriteTestPicture(m_folder.string());
  struct Case {
    const char* label;
    std::function<void()> source;  // the picture the inset goes over
    std::function<void()> act;
    POINT inInset;  // in the 640 x 480 frame after the change, top row first: the inset's first (white) bar
    Bgr without;    // what is there without the inset
  };
  const Case cases[] = {
      // 400 x 300: the inset at (200, 150)-(400, 300); turned left, the picture stands in 640 x 480 with its
      // yellow top half on the left, under the inset's left end.
      {"rotation", [&] { m_dlg->OnMenuCommand(ID_MODE_IMAGE); }, [&] { m_dlg->OnBnClickedRotateLeft(); }, {210, 225},
       kYellow},
      // 640 x 480 of the screen's blue half: the inset at (320, 240)-(640, 480).
      {"frame rate",
       [&] {
         m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
         Probe::SetArea(*m_dlg, {640, 320, 1280, 800});
         m_dlg->OnDesktopAreaChanged();
       },
       [&] {
         dynamic_cast<wxChoice*>(m_dlg->Control(IDC_FRAMERATE_LIST))->SetSelection(1);
         m_dlg->OnCbnSelchangeFrameRate();
       },
       {330, 400}, kBlue},
  };
  for (const Case& c : cases) {
    c.source();
    AnswerPiPWithTheWebcamInTheLowerRightQuarter();
    m_dlg->OnMenuCommand(ID_PIP_MODE);
    const CPiPEngine* engine = Probe::PiPEngine(*m_dlg);
    ASSERT_NE(engine, nullptr) << c.label;
    const RECT frame = Probe::Settings(*m_dlg).m_rcPiPFrame;
    c.act();
    EXPECT_EQ(Probe::PiPEngine(*m_dlg), engine) << c.label;
    const ArchSettings& s = Probe::Settings(*m_dlg);
    EXPECT_EQ(s.m_bPiP, 1) << c.label;
    EXPECT_EQ(s.m_strPiPSource, "Studio Test Webcam") << c.label;
    EXPECT_TRUE(s.m_rcPiPFrame.left == frame.left && s.m_rcPiPFrame.top == frame.top &&
                s.m_rcPiPFrame.right == frame.right && s.m_rcPiPFrame.bottom == frame.bottom)
        << c.label;
    wxMenuItem* mark = m_dlg->GetMenuBar()->FindItem(WxMenuId(ID_PIP_MODE));
    EXPECT_TRUE(mark != nullptr && mark->IsChecked()) << c.label;
    m_dlg->UpdateStatusLine();
    EXPECT_NE(m_dlg->m_strStatus.find(" | PiP"), std::string::npos) << c.label << ": " << m_dlg->m_strStatus;
    m_camera.Want(640, 480);
    NextFrame(c.label);
    const std::vector<BYTE> picture = NextFrame(c.label);
    ExpectNear(FramePixel(picture, 640, 480, c.inInset.x, c.inInset.y), Bgr{255, 255, 255},
               std::string(c.label) + ": the inset");
    // Without the inset the same place shows the main picture: the probe tells the two apart.
    m_dlg->OnMenuCommand(ID_PIP_MODE);
    ASSERT_EQ(Probe::PiPEngine(*m_dlg), nullptr) << c.label;
    NextFrame(c.label);
    ExpectNear(FramePixel(NextFrame(c.label), 640, 480, c.inInset.x, c.inInset.y), c.without,
               std::string(c.label) + ": no inset");
  }
}

TEST_F(SourceModes, TheAboutAndSettingsCommandsOpenTheirDialogs) {
  std::vector<std::string> shown;
  m_dlg->m_fnRunDialog = [&](wxDialog& dialog) {
    if (dynamic_cast<CAboutDlg*>(&dialog) != nullptr) shown.push_back("about");
    if (dynamic_cast<CSettings*>(&dialog) != nullptr) shown.push_back("settings");
    return static_cast<int>(wxID_CANCEL);
  };
  m_dlg->OnMenuCommand(ID_ABOUT);
  m_dlg->OnMenuCommand(ID_SETTINGS);
  EXPECT_EQ(shown, (std::vector<std::string>{"about", "settings"}));
  EXPECT_NE(ReadOrnvisLog().find("Called Settings\nResize: 0\nStart with Windows: No\n"), std::string::npos)
      << ReadOrnvisLog();
}

namespace {

// The main window with banners from a site of the test's own: a red banner and then a green one (120 x 40),
// unless the test lists others of the site's pages (a "wide" one, wider than any preview, as well).
class SourceBanners : public SourceModes {
 protected:
  void SetUp() override {
    std::string list;
    for (const char* page : m_pages) list += Page(page) + "\r\n";
    m_site.Put("/ads/list.txt", list);
    const std::pair<const char*, cv::Mat> pictures[] = {{"red", cv::Mat(40, 120, CV_8UC3, cv::Scalar(0, 0, 255))},
                                                        {"green", cv::Mat(40, 120, CV_8UC3, cv::Scalar(0, 255, 0))},
                                                        {"wide", cv::Mat(40, 1000, CV_8UC3, cv::Scalar(255, 0, 0))}};
    for (const auto& [name, picture] : pictures) {
      m_site.Put(std::string("/ads/") + name + ".html",
                 std::string("<html><body style=\"margin:0\"><img src=\"") + name + ".png\"></body></html>");
      m_site.Put(std::string("/ads/") + name + ".png", Png(picture));
    }
    setenv("ORNVIS_MAKER_SITE", m_site.Url("").c_str(), 1);
    // Mesa's EGL, which the link view's DMA-BUF renderer loads and unloads again, leaves an allocation behind
    // that the leak checker cannot name once the library is gone; without a GPU that renderer brings nothing.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    SourceModes::SetUp();
  }
  void TearDown() override {
    SourceModes::TearDown();
    unsetenv("ORNVIS_MAKER_SITE");
  }
  static std::string Png(const cv::Mat& picture) {
    std::vector<uchar> bytes;
    cv::imencode(".png", picture, bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Page(const char* name) const { return m_site.Url(std::string("/ads/") + name + ".html"); }
  bool HideButtonShown() const { return m_dlg->Control(IDC_HIDE_BANNER)->IsShown(); }

  std::vector<const char*> m_pages{"red", "green"};
  CLoopbackHttpServer m_site;
};

}  // namespace

// A banner that found no source (the first start had no webcam) comes with the next start that runs; a
// start that fails drops the shown one and the next start that runs shows the next banner; a banner hidden
// by the user comes back at the resume of a paused picture rather than waiting two minutes.
TEST_F(SourceBanners, EachStartThatRunsAndEachResumeShowTheReadyBanner) {
  ASSERT_TRUE(PumpWxUntil([&] { return Probe::BannerState(*m_dlg) != AdNotLoaded; }, 30s));
  PumpWx(500ms);
  ASSERT_EQ(Probe::BannerState(*m_dlg), AdReady) << ReadOrnvisLog();
  EXPECT_EQ(Probe::BannerLink(*m_dlg), "");

  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  ASSERT_TRUE(Probe::HasDesktop(*m_dlg));
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdShown) << "the start after the failed one";
  EXPECT_EQ(Probe::BannerLink(*m_dlg), Page("red"));
  EXPECT_TRUE(HideButtonShown());
  PumpWx(1500ms);
  wxWindow* preview = Probe::Preview(*m_dlg);
  std::vector<std::uint8_t> rgb;
  if (CaptureScreenRect(preview->GetScreenPosition().x, preview->GetScreenPosition().y, preview->GetSize().GetWidth(),
                        preview->GetSize().GetHeight(), rgb)) {
    cv::Mat image(preview->GetSize().GetHeight(), preview->GetSize().GetWidth(), CV_8UC3, rgb.data());
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite(std::string(ORN_BIN_DIR) + "/../preview-banner.png", bgr);
  }

  // A start that fails takes the banner with the old source: nothing is left over the empty preview.
  const std::string bad = (m_folder / "not-a-picture.png").string();
  std::ofstream(bad) << "plain text";
  Probe::Settings(*m_dlg).m_strImage = bad;
  m_dlg->OnMenuCommand(ID_MODE_IMAGE);
  ASSERT_FALSE(Probe::HasImage(*m_dlg));
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdReady) << "after the failed start";
  EXPECT_EQ(Probe::BannerLink(*m_dlg), "");
  EXPECT_FALSE(HideButtonShown());

  m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdShown) << "the start after the failed one";
  EXPECT_EQ(Probe::BannerLink(*m_dlg), Page("green"));
  // A rebuild of the running source while a banner is shown: the next banner over the new source.
  m_dlg->OnBnClickedFullArea();
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdShown) << "the rebuild of a source with its banner";
  EXPECT_EQ(Probe::BannerLink(*m_dlg), Page("red"));

  m_dlg->OnBnClickedHideBanner();
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdReady);
  EXPECT_FALSE(HideButtonShown());
  m_dlg->OnBnClickedPausePlay();
  ASSERT_TRUE(Probe::Paused(*m_dlg));
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdReady) << "nothing comes while the picture is paused";
  m_dlg->OnBnClickedPausePlay();
  ASSERT_FALSE(Probe::Paused(*m_dlg));
  EXPECT_EQ(Probe::BannerState(*m_dlg), AdShown) << "the resume";
  EXPECT_EQ(Probe::BannerLink(*m_dlg), Page("green"));
  EXPECT_TRUE(HideButtonShown());
  EXPECT_EQ(ReadOrnvisLog().find("AddAd()"), std::string::npos) << ReadOrnvisLog();
}

namespace {

// The first banner of the list is wider than the preview; the next one fits.
class SourceBannersWideFirst : public SourceBanners {
 protected:
  SourceBannersWideFirst() { m_pages = {"wide", "green"}; }
};

}  // namespace

// A banner is laid over a starting source before its picture runs; one that cannot be laid over it turns
// the banners off for the rest of the run. A webcam start with a banner wider than the preview shows none,
// and no later start or resume brings the next one, though it would fit (a banner that failed only once
// the webcam ran would be passed over, and the next start would show the next).
TEST_F(SourceBannersWideFirst, ABannerThatCannotBeLaidOverAStartingWebcamTurnsTheBannersOff) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  ASSERT_EQ(m_dlg->FillWebcamNameList(), 1);
  ASSERT_TRUE(PumpWxUntil([&] { return Probe::BannerState(*m_dlg) != AdNotLoaded; }, 30s));
  ASSERT_EQ(Probe::BannerState(*m_dlg), AdReady) << ReadOrnvisLog();
  ASSERT_LT(Probe::PreviewRect(*m_dlg).right, 1000);

  m_dlg->OnCbnSelchangeWebcam();
  ASSERT_TRUE(Probe::HasWebcam(*m_dlg));
  EXPECT_EQ(Probe::BannerLink(*m_dlg), "");
  EXPECT_FALSE(HideButtonShown());
  auto choose = [this](int id, int index) { dynamic_cast<wxChoice*>(m_dlg->Control(id))->SetSelection(index); };
  choose(IDC_RESOLUTION_LIST, 0);
  m_dlg->OnCbnSelchangeResolution();
  ASSERT_TRUE(Probe::HasWebcam(*m_dlg));
  EXPECT_EQ(Probe::BannerLink(*m_dlg), "") << "the next start";
  m_dlg->OnBnClickedPausePlay();
  ASSERT_TRUE(Probe::Paused(*m_dlg));
  m_dlg->OnBnClickedPausePlay();
  ASSERT_FALSE(Probe::Paused(*m_dlg));
  EXPECT_EQ(Probe::BannerLink(*m_dlg), "") << "the resume";
  EXPECT_FALSE(HideButtonShown());
  const std::string log = ReadOrnvisLog();
  const std::string failure = "CWebcamCapture::AddAd()-  error: failed ad size 1000x40";
  const std::size_t first = log.find(failure);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(failure, first + 1), std::string::npos) << "tried again: " << log;
}
