// The desktop graph over a private X server (1280x800) painted with a known picture: the desktop source
// loaded from its library, Framecatch registered as the program finds it, frames through the camera feed's
// 32-bit sink to a recording virtual camera device, the windowless renderer offscreen (the owner gives no
// preview window).
#include "ornvis/engine/DesktopCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/PiPEngine.h"
#include "ornvis/engine/PiPEngineWebcam.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TaskMemory.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/RendererImage.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {
constexpr int kScreenWidth = 1280, kScreenHeight = 800;
constexpr RECT kWholeScreen{0, 0, -1, -1};
constexpr int kFps = 25;
constexpr int kBilinear = 1;

// The graph's media control with every call it passes on written down.
class CRecordingMediaControl final : public IMediaControl {
 public:
  explicit CRecordingMediaControl(IMediaControl* inner) : m_inner(inner) {}
  DECLARE_DISPATCH_NOTIMPL
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      m_inner->Release();
      delete this;
    }
    return left;
  }
  HRESULT Run() override { return Record("Run", m_inner->Run()); }
  HRESULT Pause() override { return Record("Pause", m_inner->Pause()); }
  HRESULT Stop() override { return Record("Stop", m_inner->Stop()); }
  HRESULT GetState(LONG timeout, OAFilterState* state) override { return m_inner->GetState(timeout, state); }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }

  std::vector<std::string>* calls = nullptr;

 private:
  HRESULT Record(const char* name, HRESULT hr) {
    if (calls != nullptr) calls->push_back(name);
    return hr;
  }
  IMediaControl* m_inner;
  ULONG m_refs = 1;
};

// The desktop graph with its media control and the renderer's picture in reach.
class CInspectedDesktop : public CDesktopCapture {
 public:
  using CDesktopCapture::CDesktopCapture;

  void RecordMediaControlCalls(std::vector<std::string>* calls) {
    ASSERT_EQ(CheckMediaControlInterface(), S_OK);
    auto* recording = new CRecordingMediaControl(m_pMediaControl);
    recording->calls = calls;
    m_pMediaControl = recording;
  }

  // The renderer's newest picture: header, then 32-bit bottom-up rows. Empty before the first.
  std::vector<BYTE> PreviewImage(BITMAPINFOHEADER* header) const {
    return ReadRendererImage(m_pWindowlessControl, header);
  }
};

// The known picture's colour at a screen point.
Bgr ScreenColourAt(int x, int y) {
  if (x < 16 && y < 8) return kGreen;
  return y < kScreenHeight / 2 ? kRed : kBlue;
}

// Where a captured area lies in a delivered frame: the picture's rectangle (x, y, width, height from the
// top left); the rest of the frame is black bars.
struct Placement {
  int x, y, width, height;
};

struct Probe {
  int x, y;  // screen pixels, inside the area, away from the picture's colour edges
};

// Checks a bottom-up frame of width x height at the probes (mapped through the placement) and in the
// middle of each bar wide enough to hit.
void ExpectFrameShows(const std::vector<BYTE>& frame, int width, int height, int bytesPerPixel, const RECT& area,
                      const Placement& at, const std::vector<Probe>& probes, const std::string& label) {
  ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height * bytesPerPixel) << label;
  auto pixel = [&](int x, int y) {
    const BYTE* p = frame.data() + (static_cast<size_t>(height - 1 - y) * width + x) * bytesPerPixel;
    return Bgr{p[0], p[1], p[2]};
  };
  auto expectNear = [&](Bgr got, Bgr want, const std::string& where) {
    EXPECT_NEAR(got.b, want.b, 8) << label << " at " << where;
    EXPECT_NEAR(got.g, want.g, 8) << label << " at " << where;
    EXPECT_NEAR(got.r, want.r, 8) << label << " at " << where;
  };
  const double areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  for (const Probe& probe : probes) {
    const int x = at.x + static_cast<int>((probe.x - area.left) * at.width / areaWidth);
    const int y = at.y + static_cast<int>((probe.y - area.top) * at.height / areaHeight);
    expectNear(pixel(x, y), ScreenColourAt(probe.x, probe.y),
               "screen " + std::to_string(probe.x) + "," + std::to_string(probe.y));
  }
  if (at.y >= 4) expectNear(pixel(width / 2, at.y / 2), kBlack, "top bar");
  if (at.x >= 4) expectNear(pixel(at.x / 2, height / 2), kBlack, "left bar");
}

class DesktopCaptureTest : public ::testing::Test {
 protected:
  // One connection for the whole suite: an X server whose last client leaves resets, which wipes the
  // picture and refuses connections for a moment.
  // Nothing is asserted here: a failure in the suite's set-up would only mark every test skipped. Each test
  // checks what the set-up gave it.
  static void SetUpTestSuite() {
    s_registered = RegisterPlugin("Framecatch.ax");
    if (!TestDisplay().empty()) s_painter = XOpenDisplay(TestDisplay().c_str());
  }
  static void TearDownTestSuite() {
    if (s_painter != nullptr) XCloseDisplay(s_painter);
    s_painter = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_registered) << "Framecatch.ax could not be registered";
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_NE(s_painter, nullptr) << "no connection to " << TestDisplay();
    ASSERT_EQ(DisplayWidth(s_painter, DefaultScreen(s_painter)), kScreenWidth);
    ASSERT_EQ(DisplayHeight(s_painter, DefaultScreen(s_painter)), kScreenHeight);
    PaintKnownPicture(s_painter);
    m_feed.m_fnFindCamera = [this] { return &m_camera; };
    m_owner.feed = &m_feed;
  }
  void TearDown() override { m_feed.m_pVirtualCamera.exchange(nullptr); }

  // Waits for frames beyond those the camera had; the newest one.
  std::vector<BYTE> NextCameraFrame(const std::string& label) {
    const int before = m_camera.Count();
    EXPECT_TRUE(WaitUntil([&] { return m_camera.Count() > before + 1; })) << label << ": no frames";
    return m_camera.Last();
  }

  // True when no frame reaches the camera for a while once those on their way have arrived.
  bool FramesStop() {
    int settled = -1;
    if (!WaitUntil([&] {
          const int now = m_camera.Count();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          settled = m_camera.Count();
          return settled == now;
        })) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return m_camera.Count() == settled;
  }

  static inline bool s_registered = false;
  static inline Display* s_painter = nullptr;
  CFakeCaptureOwner m_owner;
  FeedState m_feed;
  CRecordingCamera m_camera;
};
}  // namespace

TEST_F(DesktopCaptureTest, ScreenOrAreaReachesTheCameraUprightAndLetterboxedAtEachSizeItAsksFor) {
  struct View {
    int width, height;
    Placement at;
  };
  struct Case {
    const char* label;
    RECT area;
    RECT shown;  // the screen rectangle the frames hold
    Resolution capture;
    std::vector<Probe> probes;
    std::vector<View> views;
  };
  const Case cases[] = {
      {"whole screen",
       kWholeScreen,
       {0, 0, kScreenWidth, kScreenHeight},
       {kScreenWidth, kScreenHeight},
       {{8, 4}, {640, 200}, {1270, 10}, {640, 600}, {10, 790}},
       {{640, 480, {0, 40, 640, 400}},
        {800, 600, {0, 50, 800, 500}},
        {1280, 720, {64, 0, 1152, 720}},
        {1920, 1080, {96, 0, 1728, 1080}}}},
      // 1000x600 goes into 1024x768, 614 rows high between bars of 77.
      {"area at the corner",
       {0, 0, 1000, 600},
       {0, 0, 1000, 600},
       {1024, 768},
       {{8, 4}, {500, 200}, {990, 10}, {500, 500}},
       {{1024, 768, {0, 77, 1024, 614}}, {640, 480, {0, 48, 640, 384}}, {1280, 720, {160, 72, 960, 576}}}},
      // 640x40 across the middle of the screen goes into 640x360 (the first size that holds it), 40 rows
      // high between bars of 160: a picture taken from the corner would show no blue.
      {"strip off the corner",
       {600, 380, 1240, 420},
       {600, 380, 1240, 420},
       {640, 360},
       {{620, 385}, {1220, 415}},
       {{640, 360, {0, 160, 640, 40}}, {640, 480, {0, 220, 640, 40}}}},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CInspectedDesktop desktop(&owner, nullptr, kFps, nullptr, c.area, kBilinear);
    ASSERT_TRUE(desktop.Ready()) << c.label << ": " << owner.LastBox();
    EXPECT_EQ(desktop.Width(), c.capture.width) << c.label;
    EXPECT_EQ(desktop.Height(), c.capture.height) << c.label;
    ASSERT_TRUE(desktop.FillResolutionList());
    EXPECT_EQ(desktop.Resolutions(), std::vector<Resolution>{c.capture}) << c.label;
    EXPECT_EQ(owner.resizedTo, (std::vector<std::vector<int>>{{c.capture.width, c.capture.height}})) << c.label;
    ASSERT_TRUE(desktop.PlayVideo()) << c.label << ": " << owner.LastBox();
    for (const View& view : c.views) {
      const std::string label = std::string(c.label) + " to " + std::to_string(view.width) + "x" +
                                std::to_string(view.height);
      m_camera.Want(view.width, view.height);
      ExpectFrameShows(NextCameraFrame(label), view.width, view.height, 3, c.shown, view.at, c.probes, label);
    }
    EXPECT_TRUE(owner.boxes.empty()) << c.label << ": " << owner.LastBox();
  }
}

TEST_F(DesktopCaptureTest, PreviewShowsTheScreenLetterboxed) {
  CInspectedDesktop desktop(&m_owner, nullptr, kFps, nullptr, kWholeScreen, kBilinear);
  ASSERT_TRUE(desktop.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(desktop.PlayVideo()) << m_owner.LastBox();
  BITMAPINFOHEADER header{};
  std::vector<BYTE> preview;
  ASSERT_TRUE(WaitUntil([&] { return !(preview = desktop.PreviewImage(&header)).empty(); }));
  // 800 / 1280 is below the letterbox bound: the screen lies 640x400 in the 640x480 preview.
  ASSERT_EQ(header.biWidth, 640);
  ASSERT_EQ(header.biHeight, 480);
  ExpectFrameShows(preview, 640, 480, 4, {0, 0, kScreenWidth, kScreenHeight}, {0, 40, 640, 400},
                   {{8, 4}, {640, 200}, {1270, 10}, {640, 600}}, "preview");
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(DesktopCaptureTest, PauseThenPlayResumesWithoutStoppingTheSource) {
  std::vector<std::string> calls;  // outlives the graph, whose teardown stops it through the recorder
  CInspectedDesktop desktop(&m_owner, nullptr, kFps, nullptr, kWholeScreen, kBilinear);
  ASSERT_TRUE(desktop.Ready()) << m_owner.LastBox();
  desktop.RecordMediaControlCalls(&calls);
  ASSERT_TRUE(desktop.PlayVideo()) << m_owner.LastBox();
  NextCameraFrame("running");

  ASSERT_TRUE(desktop.Pause()) << m_owner.LastBox();
  EXPECT_EQ(desktop.State(), CCaptureGraph::kPaused);
  EXPECT_TRUE(FramesStop()) << "frames flow while paused";
  // Zoom on the paused picture asks the owner to let it through.
  EXPECT_TRUE(desktop.Zoom(1, TRUE, 640, 480, 320, 240));
  EXPECT_EQ(m_owner.pausePlayClicks, 1);

  ASSERT_TRUE(desktop.Play()) << m_owner.LastBox();
  EXPECT_EQ(desktop.State(), CCaptureGraph::kRunning);
  NextCameraFrame("played again");
  EXPECT_EQ(calls, (std::vector<std::string>{"Run", "Pause", "Run"}));
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(DesktopCaptureTest, PauseAndPlayTakeTheInsetsSecondSourceAlong) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  const RECT inset{640, 400, 1280, 800};
  CPiPEngine engine(&m_owner, inset, inset, CPiPEngine::kWebcam, "Ornvis Test Webcam", kBilinear, nullptr);
  {
    CDesktopCapture desktop(&m_owner, nullptr, kFps, &engine, kWholeScreen, kBilinear);
    ASSERT_TRUE(desktop.Ready()) << m_owner.LastBox();
    ASSERT_TRUE(desktop.PlayVideo()) << m_owner.LastBox();
    ASSERT_NE(g_pPiPEngineWebcam, nullptr) << m_owner.LastBox();
    EXPECT_EQ(g_pPiPEngineWebcam->State(), CCaptureGraph::kRunning);

    ASSERT_TRUE(desktop.Pause()) << m_owner.LastBox();
    EXPECT_EQ(g_pPiPEngineWebcam->State(), CCaptureGraph::kPaused);
    // Play resumes the inset with the main picture: it must not stay frozen until the next rebuild.
    ASSERT_TRUE(desktop.Play()) << m_owner.LastBox();
    EXPECT_EQ(g_pPiPEngineWebcam->State(), CCaptureGraph::kRunning);
    NextCameraFrame("played again with the inset");
  }
  EXPECT_EQ(g_pPiPEngineWebcam, nullptr);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(DesktopCaptureTest, AreasWithoutPicturesAndMissingScreensAreRefusedWithTheirText) {
  // An X server that is not there: the screen measures 0 x 0.
  auto noScreen = [] { setenv("DISPLAY", ":65000", 1); };
  auto emptyOrInverted = [](const char* corners) {
    return std::string("CDesktopCapture::BuildVideoClipGraph() - the desktop area ") + corners +
           " is empty or inverted; nothing is captured.";
  };
  struct Case {
    RECT area;
    std::function<void()> arrange;
    std::string box;
  };
  const Case cases[] = {
      {{100, 100, 100, 500}, [] {}, emptyOrInverted("(100, 100)-(100, 500)")},
      {{100, 100, 500, 100}, [] {}, emptyOrInverted("(100, 100)-(500, 100)")},
      {{500, 100, 100, 400}, [] {}, emptyOrInverted("(500, 100)-(100, 400)")},
      {{100, 400, 500, 100}, [] {}, emptyOrInverted("(100, 400)-(500, 100)")},
      // Right minus left would overflow a 32-bit width into a positive one.
      {{INT_MAX, 0, INT_MIN, 300}, [] {}, emptyOrInverted("(2147483647, 0)-(-2147483648, 300)")},
      {kWholeScreen, noScreen, "CDesktopCapture::ConfigFramecatch() - cannot get resolutions for grabber."},
  };
  for (const Case& c : cases) {
    c.arrange();
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    {
      CInspectedDesktop desktop(&owner, nullptr, kFps, nullptr, c.area, kBilinear);
      EXPECT_FALSE(desktop.Ready()) << c.box;
      EXPECT_EQ(owner.boxes, std::vector<std::string>{c.box});
      EXPECT_TRUE(owner.resizedTo.empty()) << c.box;
    }
    setenv("DISPLAY", TestDisplay().c_str(), 1);
  }
}
