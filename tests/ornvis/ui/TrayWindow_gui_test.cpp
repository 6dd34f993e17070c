// The tray preview on a private display, in this process: frames published into the shared frame section
// the way the main window's frame sinks do (only while the preview's flag asks for them) come back through
// the camera source filter and the popup's renderer, and show on the screen in a popup at the work area's
// corner (no desktop here says where a taskbar is). Then the main window's own tray command, with the image
// source running: the popup shows the picture, and closing the main window with the popup open ends both.
// Screenshots are written into the test's working folder.
#include "ornvis/ui/TrayWindow.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/OrnvisDlgPeriphery.h"
#include "ornvis/ui/TrayPlacement.h"
#include "platform/ui/MessageBox.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/WxToolkitTest.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PluginEntry.h"

namespace {
using namespace std::chrono_literals;

// Four vertical bars, left to right (red, green, blue, white), as R, G, B.
constexpr std::uint8_t kBars[4][3] = {{230, 20, 20}, {20, 220, 30}, {25, 30, 225}, {240, 240, 240}};

constexpr std::uint8_t kBlack[3] = {0, 0, 0};

// One 24-bit frame (bytes blue, green, red; bottom row first, as the section carries frames): the bars, with
// the picture's top quarter black, so that a picture shown upside down is told apart.
std::vector<BYTE> BarsFrame(int width, int height) {
  std::vector<BYTE> frame(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* rgb = y >= height * 3 / 4 ? kBlack : kBars[x * 4 / width];
      BYTE* p = frame.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      p[0] = rgb[2];
      p[1] = rgb[1];
      p[2] = rgb[0];
    }
  }
  return frame;
}

// Stands for the main window's frame sinks: publishes the bars at 25 frames a second while the feed asks
// for them, on a thread of its own as a streaming thread would.
class SinkStandIn {
 public:
  SinkStandIn(FeedState& feed, SIZE size) : m_feed(feed), m_size(size), m_frame(BarsFrame(size.cx, size.cy)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~SinkStandIn() {
    m_stop = true;
    m_thread.join();
  }
  SinkStandIn(const SinkStandIn&) = delete;
  SinkStandIn& operator=(const SinkStandIn&) = delete;
  int Published() const { return m_published.load(); }

 private:
  void Run() {
    while (!m_stop) {
      if (m_feed.HasSectionConsumer()) {
        PublishFrame(m_frame.data(), static_cast<DWORD>(m_frame.size()), m_size, 25, 0, m_feed.m_section);
        ++m_published;
      }
      std::this_thread::sleep_for(40ms);
    }
  }
  FeedState& m_feed;
  SIZE m_size;
  std::vector<BYTE> m_frame;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_published{0};
  std::thread m_thread;
};

void SaveScreen(const std::string& name) {
  const wxRect screen = wxDisplay(0u).GetGeometry();
  std::vector<std::uint8_t> rgb;
  if (!CaptureScreenRect(0, 0, screen.width, screen.height, rgb)) return;
  wxImage image(screen.width, screen.height, false);
  std::memcpy(image.GetData(), rgb.data(), rgb.size());
  image.SaveFile(wxString::FromUTF8((std::filesystem::current_path() / name).string()), wxBITMAP_TYPE_PNG);
}

class TrayPreview : public WxToolkitTest {
 protected:
  static void SetUpTestSuite() { StartToolkit("ornvis_traypreview_gui_test"); }

  void SetUp() override {
    WxToolkitTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenFrameMutex(m_feed.m_section));
    m_main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(400, 300));
    m_main->Show();
    PumpWx(150ms);
  }
  void TearDown() override {
    if (m_popup != nullptr) m_popup->Destroy();
    if (m_main != nullptr) m_main->Destroy();
    PumpWx(100ms);
    CloseFrameSection(m_feed.m_section);
  }

  CTrayWindow* Open(SIZE frameSize) {
    TrayWindowOwner owner;
    owner.window = m_main;
    owner.feed = &m_feed;
    owner.frameSize = frameSize;
    owner.log = [this](const std::string& text) {
      std::lock_guard guard(m_logLock);
      m_log.push_back(text);
    };
    m_popup = new CTrayWindow(owner);
    return m_popup;
  }
  std::string Log() {
    std::lock_guard guard(m_logLock);
    std::string all;
    for (const std::string& line : m_log) all += line + "\n";
    return all;
  }
  void Close() {
    m_popup->Destroy();
    m_popup = nullptr;
  }

  FeedState m_feed;
  wxFrame* m_main = nullptr;
  CTrayWindow* m_popup = nullptr;
  std::mutex m_logLock;
  std::vector<std::string> m_log;
};

// The popup's client area on the screen: the bars across the middle row and black across the top eighth,
// each near its colour.
::testing::AssertionResult ShowsTheBars(const wxWindow& popup) {
  const wxPoint at = popup.ClientToScreen(wxPoint(0, 0));
  const wxSize size = popup.GetClientSize();
  std::vector<std::uint8_t> rgb;
  if (!CaptureScreenRect(at.x, at.y, size.x, size.y, rgb)) return ::testing::AssertionFailure() << "no screen grab";
  for (const int y : {size.y / 2, size.y / 8}) {
    for (int bar = 0; bar < 4; ++bar) {
      const int x = (2 * bar + 1) * size.x / 8;
      const std::uint8_t* want = y == size.y / 2 ? kBars[bar] : kBlack;
      const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * size.x + x) * 3;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - int(want[c])) > 40) {
          return ::testing::AssertionFailure() << "(" << x << "," << y << ") reads " << int(p[0]) << "," << int(p[1])
                                               << "," << int(p[2]) << ", not " << int(want[0]) << "," << int(want[1])
                                               << "," << int(want[2]);
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

RECT ScreenRect(const wxWindow& window) {
  const wxRect r = window.GetScreenRect();
  return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

TEST_F(TrayPreview, ThePublishedPictureShowsInAPopupAtTheWorkAreasCorner) {
  struct Case {
    SIZE frame;
    SIZE picture;  // what the popup's graph is built for
  };
  // A frame size of multiples of 4 is kept; any other becomes the first standard size that holds it.
  const Case cases[] = {{{640, 480}, {640, 480}}, {{1366, 768}, {1400, 1050}}};
  const wxRect area = wxDisplay(0u).GetClientArea();
  const RECT workArea{area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.cx) + "x" + std::to_string(c.frame.cy));
    SinkStandIn sinks(m_feed, c.frame);
    CTrayWindow* popup = Open(c.frame);
    EXPECT_EQ(popup->PictureSize().cx, c.picture.cx);
    EXPECT_EQ(popup->PictureSize().cy, c.picture.cy);
    ASSERT_TRUE(popup->Running()) << Log();
    EXPECT_TRUE(m_feed.m_bTrayPreview.load()) << "the frame sinks publish while the popup exists";
    const RECT want = TrayPopupInWorkArea(workArea, c.picture);
    const RECT got = ScreenRect(*popup);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_GT(want.right - want.left, 0);
    ASSERT_TRUE(PumpWxUntil([&] { return bool(ShowsTheBars(*popup)); }, 15s)) << ShowsTheBars(*popup) << "\n" << Log();
    if (c.frame.cx == 640) SaveScreen("tray-preview.png");
    Close();
    // At once, not when the toolkit gets round to deleting the window.
    EXPECT_FALSE(m_feed.m_bTrayPreview.load());
    PumpWx(150ms);
    const int published = sinks.Published();
    PumpWx(300ms);
    EXPECT_EQ(sinks.Published(), published) << "nothing is published once the popup is gone";
  }
}

TEST_F(TrayPreview, WithoutAFrameSizeThereIsNoPopupOnlyTheLogLine) {
  CTrayWindow* popup = Open(SIZE{0, 0});
  PumpWx(200ms);
  EXPECT_FALSE(popup->IsShown());
  EXPECT_FALSE(popup->Running());
  EXPECT_EQ(Log(), "CTrayWindow::CTrayWindow - error: null frames\n");
  // The object stands for the preview until the next tray command deletes it, which clears the flag.
  EXPECT_TRUE(m_feed.m_bTrayPreview.load());
  Close();
  EXPECT_FALSE(m_feed.m_bTrayPreview.load());
}

namespace {

// Loads a plug-in by its file name and has it register its classes in this process's registry.
bool RegisterPlugin(const char* fileName) { return CallPluginEntry(fileName, "DllRegisterServer") == S_OK; }

CTrayWindow* FindTrayWindow() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* popup = dynamic_cast<CTrayWindow*>(window); popup != nullptr && !popup->IsBeingDeleted()) return popup;
  }
  return nullptr;
}

// A 400 x 300 picture: yellow top half, cyan bottom half, a magenta block of 40 x 30 at the top-left corner.
std::string WriteTestPicture(const std::filesystem::path& folder) {
  wxImage picture(400, 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (x < 40 && y < 30) {
        picture.SetRGB(x, y, 255, 0, 255);
      } else if (y < 150) {
        picture.SetRGB(x, y, 255, 255, 0);
      } else {
        picture.SetRGB(x, y, 0, 255, 255);
      }
    }
  }
  const std::string path = (folder / "picture.png").string();
  picture.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace

TEST_F(TrayPreview, TheMainWindowsTrayCommandShowsTheRunningImageAndItsCloseEndsThePopup) {
  ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
  setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
  std::vector<std::string> boxes;
  SetMessageBoxOverride([&boxes](const MessageBoxRequest& box) {
    boxes.push_back(box.text);
    return IDOK;
  });
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ornvis-traypreview-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto* dlg = new COrnvisDlg();
  dlg->OnInitDialog();
  dlg->Feed()->m_fnFindCamera = [] { return static_cast<IVirtualCameraControl*>(nullptr); };
  dlg->Show();
  // The first source is the webcam, and there is none here: its box is answered at once.
  EXPECT_TRUE(PumpWxUntil([&] { return !boxes.empty(); }, 60s));
  dlg->Settings()->m_strImage = WriteTestPicture(folder);
  dlg->OnMenuCommand(ID_MODE_IMAGE);
  PumpWx(300ms);

  CDlgTrayHost host(*dlg);
  ASSERT_FALSE(host.TrayPreviewExists());
  host.CreateTrayPreview();
  ASSERT_TRUE(host.TrayPreviewExists());
  CTrayWindow* popup = FindTrayWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->PictureSize().cx, 400);
  EXPECT_EQ(popup->PictureSize().cy, 300);
  EXPECT_TRUE(dlg->Feed()->m_bTrayPreview.load());
  ASSERT_TRUE(popup->Running());
  // Probed at fractions of the client area: the picture fills it (same aspect, no bars).
  auto shows = [popup](double fx, double fy, int r, int g, int b) {
    const wxPoint at = popup->ClientToScreen(wxPoint(0, 0));
    const wxSize size = popup->GetClientSize();
    std::vector<std::uint8_t> rgb;
    if (!CaptureScreenRect(at.x + int(fx * size.x), at.y + int(fy * size.y), 1, 1, rgb)) return false;
    return std::abs(rgb[0] - r) <= 40 && std::abs(rgb[1] - g) <= 40 && std::abs(rgb[2] - b) <= 40;
  };
  EXPECT_TRUE(PumpWxUntil([&] { return shows(0.5, 0.25, 255, 255, 0) && shows(0.5, 0.75, 0, 255, 255); }, 20s))
      << "yellow over cyan";
  EXPECT_TRUE(shows(0.04, 0.04, 255, 0, 255)) << "the magenta corner at the top left";
  SaveScreen("tray-preview-image.png");

  // The main window closes with the popup open: the popup goes first, and with it its graph.
  dlg->Close();
  PumpWx(500ms);
  EXPECT_EQ(FindTrayWindow(), nullptr);
  SetMessageBoxOverride(nullptr);
  std::filesystem::remove_all(folder);
}
