// The renderer in a real window: a graph plays a 1280x720 picture into a 640x480 wx panel, letterboxed and
// with a banner, and the screen shows it. The screenshot is saved as a PNG beside the test program (or in
// ORNVIS_SCREENSHOT_DIR).
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dshow/core/DeviceContext.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ui/wx/WxVideoWindow.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/PictureSource.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

using namespace std::chrono_literals;

class VideoWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_started = !TestDisplay().empty() && StartWxTestApp("platform_dshow_gui_test");
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
  }
  // Checked in every test: a failure in the suite's set-up would only mark the tests skipped, and a run
  // without a display or with a broken start would pass.
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
  }

  static inline bool s_started = false;
};

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string ScreenshotFolder() {
  if (const char* dir = std::getenv("ORNVIS_SCREENSHOT_DIR")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace

TEST_F(VideoWindow, ShowsTheLetterboxedPictureWithItsBanner) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Preview", wxPoint(0, 0));
  auto* panel = new wxPanel(frame);
  frame->SetClientSize(640, 480);
  frame->Show();
  HWND hwnd = AttachVideoWindow(panel);
  ASSERT_NE(hwnd, nullptr);

  PictureSourceConfig config;
  config.format.subtype = MEDIASUBTYPE_RGB24;
  config.format.width = 1280;
  config.format.height = 720;  // bottom-up, as converters and decoders give it
  config.format.bitCount = 24;
  config.format.frameDuration = 400000;
  config.frameCount = 0;  // streams until stopped, so the window keeps getting pictures
  const TestVideoFormat format = config.format;
  config.picture = [format](int) {
    return QuadrantPicture(format, Bgr{0, 0, 255}, Bgr{0, 255, 0}, Bgr{255, 0, 0}, Bgr{255, 255, 255});
  };
  auto source = CPictureSource::Create(config);
  auto graph = NewGraph();
  auto vmr = NewBuiltinFilter(CLSID_VideoMixingRenderer9);
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(vmr.get(), u"Video Mixing Renderer (Orn)");
  ASSERT_EQ(Query<IVMRFilterConfig9>(vmr.get(), IID_IVMRFilterConfig9)->SetRenderingMode(VMR9Mode_Windowless), S_OK);
  auto control = Query<IVMRWindowlessControl9>(vmr.get(), IID_IVMRWindowlessControl9);
  ASSERT_EQ(control->SetVideoClippingWindow(hwnd), S_OK);
  ASSERT_EQ(control->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
  ASSERT_EQ(graph->Connect(source->OutputPin(), FirstPin(vmr.get(), PINDIR_INPUT).get()), S_OK);
  const RECT client{0, 0, 640, 480};
  ASSERT_EQ(control->SetVideoPosition(nullptr, &client), S_OK);

  // A yellow banner 200 x 40 at its own size, centred at the top of the video (the preview's rule).
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, 40, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  std::vector<BYTE> yellow;
  for (int i = 0; i < 200 * 40; ++i) yellow.insert(yellow.end(), {0, 255, 255});
  SetBitmapBits(bmp, static_cast<DWORD>(yellow.size()), yellow.data());
  VMR9AlphaBitmap banner{};
  banner.dwFlags = VMR9AlphaBitmap_hDC;
  banner.hdc = dc;
  banner.rDest = {(1.0f - 200.0f / 640.0f) / 2.0f, 0.0f, (1.0f + 200.0f / 640.0f) / 2.0f, 40.0f / 360.0f};
  banner.fAlpha = 1.0f;
  ASSERT_EQ(Query<IVMRMixerBitmap9>(vmr.get(), IID_IVMRMixerBitmap9)->SetAlphaBitmap(&banner), S_OK);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);

  auto media = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(media->Run(), S_OK);

  // The letterboxed video covers rows 60..419; the banner x 220..419, rows 60..99.
  struct Probe {
    int x, y;
    Rgb expected;
  };
  const Probe probes[] = {
      {320, 20, {0, 0, 0}},       {320, 459, {0, 0, 0}},       {100, 120, {255, 0, 0}},
      {540, 120, {0, 255, 0}},    {100, 400, {0, 0, 255}},     {540, 400, {255, 255, 255}},
      {320, 70, {255, 255, 0}},   {210, 70, {255, 0, 0}},      {430, 70, {0, 255, 0}},
  };
  frame->Raise();
  std::vector<std::uint8_t> rgb;
  const wxRect area = panel->GetScreenRect();
  const bool shown = PumpWxUntil(
      [&] {
        if (!CaptureScreenRect(area.x, area.y, 640, 480, rgb)) return false;
        for (const Probe& p : probes)
          if (!(PixelAt(rgb, 640, p.x, p.y) == p.expected)) return false;
        return true;
      },
      30s);

  wxImage shot(640, 480);
  if (rgb.size() == 640u * 480u * 3u) std::copy(rgb.begin(), rgb.end(), shot.GetData());
  const std::string path = ScreenshotFolder() + "/WindowlessRenderer_window.png";
  EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
  std::printf("screenshot: %s\n", path.c_str());
  EXPECT_TRUE(shown) << "the window does not show the picture; see " << path;
  if (!shown && !rgb.empty()) {
    for (const Probe& p : probes) {
      const Rgb got = PixelAt(rgb, 640, p.x, p.y);
      ADD_FAILURE() << "at " << p.x << "," << p.y << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
  }

  media->Stop();
  frame->Destroy();
  PumpWx(200ms);
  EXPECT_EQ(control->SetVideoClippingWindow(hwnd), E_INVALIDARG) << "the destroyed window's handle is gone";
}
