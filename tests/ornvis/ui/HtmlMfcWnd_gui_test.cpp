// The banner's link view under a private display against a loopback HTTP server: it shows the banner's
// page, and a link the user clicks in it opens through the desktop's opener while the view stays on the
// page. Built without the toolkit's web view, the banner's picture stands in and a click opens the page.
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ornvis/ui/HtmlMfcWnd.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/ornvis/ui/ProgramProbes.h"

namespace {

using namespace std::chrono_literals;

// The pixel of the screen at (x, y) as 0xRRGGBB; -1 when it cannot be read.
long ScreenPixel(int x, int y) {
  std::vector<std::uint8_t> rgb;
  if (!CaptureScreenRect(x, y, 1, 1, rgb) || rgb.size() != 3) return -1;
  return long{rgb[0]} << 16 | long{rgb[1]} << 8 | rgb[2];
}

void SaveScreenshot(const wxRect& rect, const std::string& name) {
  const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR");
  const std::string folder = dir ? dir : std::string(ORN_BIN_DIR) + "/../screenshots/periphery";
  std::filesystem::create_directories(folder);
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(CaptureScreenRect(rect.x, rect.y, rect.width, rect.height, rgb));
  wxImage shot(rect.width, rect.height);
  std::copy(rgb.begin(), rgb.end(), shot.GetData());
  const std::string path = folder + "/" + name + ".png";
  EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
  std::printf("screenshot: %s\n", path.c_str());
}

class LinkView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    // Mesa's EGL, which the web view's DMA-BUF renderer loads and unloads again, leaves an allocation behind
    // that the leak checker cannot name once the library is gone; without a GPU that renderer brings nothing.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    s_started = StartWxTestApp("ornvis_linkview_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
    m_display = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_display, nullptr);
  }
  void TearDown() override {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }

  static inline bool s_started = false;
  Display* m_display = nullptr;
  CLoopbackHttpServer m_site;
};

}  // namespace

TEST_F(LinkView, ShowsTheBannersPageAndAFollowedLinkOpensOutsideTheView) {
  // A red page whose whole face is a link, its text in a span inside the anchor; the target is green.
  m_site.Put("/ads/page.html",
             "<html><body style=\"margin:0;background:#ff0000\"><a href=\"pics/../target.html\" "
             "style=\"display:block;width:240px;height:80px\"><span>Ornvis</span></a></body></html>");
  m_site.Put("/ads/target.html", "<html><body style=\"background:#00ff00\"></body></html>");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "link view", wxPoint(100, 100), wxSize(320, 160));
  auto* preview = new wxPanel(frame);
  std::vector<std::string> opened;
  wxImage blue(240, 80);
  blue.SetRGB(wxRect(0, 0, 240, 80), 0, 0, 255);
  auto* view = new CHtmlMfcWnd(preview, wxPoint(40, 20), wxSize(240, 80), wxBitmap(blue), [&opened](const std::string& t) {
    opened.push_back(t);
    return true;
  });
#if ORN_EXPECT_WEBVIEW
  ASSERT_TRUE(view->ShowsPage()) << "the toolkit's web view is installed but not used";
#endif
  frame->Show();
  view->Navigate(m_site.Url("/ads/page.html"));
  const wxRect rect = view->GetScreenRect();
  const int x = rect.x + rect.width / 2, y = rect.y + rect.height / 2;
  // The page (red) or, without a web view, the banner's picture (blue).
  const long face = view->ShowsPage() ? 0xFF0000 : 0x0000FF;
  EXPECT_TRUE(PumpWxUntil([&] { return (!view->ShowsPage() || view->PageLoaded()) && ScreenPixel(x, y) == face; }, 60s))
      << "the view shows " << std::hex << ScreenPixel(x, y);
  SaveScreenshot(frame->GetScreenRect(), view->ShowsPage() ? "link-view-page" : "link-view-picture");

  probes::CFakePointer pointer(m_display);
  ASSERT_TRUE(pointer.Ready()) << "no XTest";
  pointer.MoveTo(x, y);
  PumpWx(200ms);
  pointer.Click(1);
  EXPECT_TRUE(PumpWxUntil([&] { return !opened.empty(); }, 30s)) << "the click opened nothing";
  PumpWx(500ms);
  ASSERT_EQ(opened.size(), 1u);
  if (view->ShowsPage()) {
    EXPECT_EQ(opened[0], m_site.Url("/ads/target.html"));
    EXPECT_EQ(view->CurrentAddress(), m_site.Url("/ads/page.html")) << "the view followed the link itself";
    EXPECT_EQ(ScreenPixel(x, y), face);
  } else {
    EXPECT_EQ(opened[0], m_site.Url("/ads/page.html"));
  }
  frame->Destroy();
  PumpWx(200ms);
}
