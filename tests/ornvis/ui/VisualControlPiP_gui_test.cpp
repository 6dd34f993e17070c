// The picture-in-picture dialog on a private display, over a stand-in for the main window's preview: the
// second webcam's live picture shows in the inset frame, "Set PiP" waits for a running preview, the frame
// is moved and resized by real pointer events (never past the preview, never below its minimum), OK reports
// the frame in preview pixels and the source the user saw, and OK or Cancel release the preview first.
// Screenshots of the dialog with its running preview are written into the test's working folder.
#include "ornvis/ui/VisualControlPiP.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ornvis/engine/PiPWebcamCapture.h"
#include "ornvis/ui/InsetGeometry.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/PositionDialog.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/ScreenCapture.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/WxToolkitTest.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {
using namespace std::chrono_literals;

constexpr int kPreviewWidth = 640, kPreviewHeight = 360;
constexpr char kSecondWebcam[] = "Studio Test Webcam";

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

void SaveScreen(const std::string& name) {
  std::vector<std::uint8_t> rgb;
  if (!CaptureScreenRect(0, 0, 1024, 768, rgb)) return;
  wxImage image(1024, 768, false);
  std::memcpy(image.GetData(), rgb.data(), rgb.size());
  // Beside the test program's working folder (the build's test folder), for a person to look at.
  image.SaveFile(wxString::FromUTF8((std::filesystem::current_path() / name).string()), wxBITMAP_TYPE_PNG);
}

class PiPDialog : public WxToolkitTest {
 protected:
  static void SetUpTestSuite() { StartToolkit("ornvis_pip_gui_test"); }

  void SetUp() override {
    WxToolkitTest::SetUp();
    if (HasFatalFailure()) return;
    // libavformat and libavcodec go with the splitter when the last graph frees it and leave their one-time
    // tables behind; the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
    ASSERT_EQ(LoadLanguage("English"), S_OK);
    // The main window: a frame whose preview is a dark panel.
    m_main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(700, 560), wxBORDER_NONE);
    // A frame's only child fills it: the preview sits on a client panel, as in the main window.
    auto* client = new wxPanel(m_main, wxID_ANY);
    m_preview = new wxPanel(client, wxID_ANY, wxPoint(20, 20), wxSize(kPreviewWidth, kPreviewHeight));
    m_preview->SetBackgroundColour(wxColour(40, 40, 40));
    m_main->Show();
    PumpWx(200ms);
  }
  void TearDown() override {
    delete m_dialog;
    m_dialog = nullptr;
    if (m_main == nullptr) return;  // the set-up stopped early
    m_main->Destroy();
    PumpWx(100ms);
  }

  CVisualControlPiP* Open(std::vector<std::string> webcams = {kSecondWebcam, "Ornvis Test Webcam"}) {
    PiPDialogContext context;
    context.owner = &m_owner;
    context.preview = m_preview;
    context.webcamNames = [webcams] { return webcams; };
    m_dialog = new CVisualControlPiP(m_main, context);
    return m_dialog;
  }
  wxButton* OkButton() { return dynamic_cast<wxButton*>(m_dialog->FindWindow(wxID_OK)); }
  void Click(int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(m_dialog->FindWindow(id));
    m_dialog->GetEventHandler()->ProcessEvent(click);
  }
  bool WaitForPicture(int atLeast = 2) {
    return PumpWxUntil([&] { return m_dialog->Picture().Stored() >= atLeast; }, 20s) && (PumpWx(150ms), true);
  }
  // A press at from, a pointer moved in steps to to, and a release (screen pixels).
  void Drag(wxPoint from, wxPoint to) {
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    PumpWx(60ms);
    sim.MouseDown();
    PumpWx(60ms);
    for (int step = 1; step <= 4; ++step) {
      sim.MouseMove(from + (to - from) * step / 4);
      PumpWx(40ms);
    }
    sim.MouseUp();
    PumpWx(100ms);
  }
  RECT Frame() { return m_dialog->PositionDialog()->FrameRect(); }
  wxPoint PreviewOrigin() { return m_preview->ClientToScreen(wxPoint(0, 0)); }
  wxPoint OnScreen(int x, int y) { return PreviewOrigin() + wxPoint(x, y); }

  // The inset's client area on the screen shows the test webcam's picture scaled to it.
  void ExpectPictureInFrame(const std::string& label) {
    const RECT r = Frame();
    const int w = r.right - r.left - 2, h = r.bottom - r.top - 2;
    const wxPoint at = OnScreen(r.left + 1, r.top + 1);
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(CaptureScreenRect(at.x, at.y, w, h, rgb));
    for (int bar = 0; bar < 8; ++bar) {
      const int x = (2 * bar + 1) * w / 16, y = h / 2;
      const cv::Vec3b want = TestWebcamColourAt(w, h, x, y);  // B, G, R
      const std::uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      EXPECT_NEAR(p[0], want[2], 48) << label << " bar " << bar;
      EXPECT_NEAR(p[1], want[1], 48) << label << " bar " << bar;
      EXPECT_NEAR(p[2], want[0], 48) << label << " bar " << bar;
    }
  }

  CFakeCaptureOwner m_owner;
  wxFrame* m_main = nullptr;
  wxPanel* m_preview = nullptr;
  CVisualControlPiP* m_dialog = nullptr;
};
}  // namespace

TEST_F(PiPDialog, SetPiPWaitsForTheRunningPreviewWhichShowsInTheInsetFrame) {
  Open()->Show();
  EXPECT_FALSE(OkButton()->IsEnabled()) << "before the preview runs";
  ASSERT_TRUE(PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s)) << m_owner.LastBox();
  EXPECT_TRUE(SameRect(Frame(), InitialInsetFrame(kPreviewWidth, kPreviewHeight))) << Describe(Frame());
  EXPECT_TRUE(SameRect(Frame(), RECT{330, 190, 632, 350})) << Describe(Frame());
  ASSERT_TRUE(WaitForPicture());
  ExpectPictureInFrame("initial frame");
  SaveScreen("pip-dialog.png");
  EXPECT_EQ(OkButton()->GetLabel().utf8_string(), GetLangStringByKey("IDS_TEXT_SETPIP"));
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(PiPDialog, TheFrameFollowsDragsButStaysInsideThePreviewAndAboveItsMinimum) {
  Open()->Show();
  ASSERT_TRUE(PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s)) << m_owner.LastBox();
  const RECT start = Frame();  // (330,190)-(632,350)
  struct Step {
    const char* label;
    wxPoint from;  // preview pixels
    wxPoint by;
    RECT want;
  };
  const Step steps[] = {
      {"move by the middle", {480, 270}, {-300, -150}, {30, 40, 332, 200}},
      {"move far past the top left stops at the preview's corner", {180, 120}, {-400, -400}, {0, 0, 302, 160}},
      {"right edge outward", {300, 80}, {100, 0}, {0, 0, 402, 160}},
      {"bottom edge outward", {200, 158}, {0, 60}, {0, 0, 402, 220}},
      // Stopped at the preview's sides; the client width then settles down to a multiple of 4.
      {"bottom-right corner past the preview", {400, 218}, {600, 600}, {0, 0, 638, 360}},
      {"top-left corner inward past the minimum", {1, 1}, {900, 900}, {620, 342, 638, 360}},
      // The edges and corners not yet dragged, from the frame at its minimum in the bottom-right corner.
      {"left edge outward", {620, 351}, {-300, 0}, {320, 342, 638, 360}},
      {"top edge outward", {480, 342}, {0, -200}, {320, 142, 638, 360}},
      {"top-right corner inward", {636, 143}, {-100, 50}, {320, 192, 538, 360}},
      // The dialog covers the preview's lower left: the bottom-left corner is grabbed higher up.
      {"bottom edge inward", {430, 358}, {0, -100}, {320, 192, 538, 260}},
      {"bottom-left corner outward", {321, 258}, {-100, 30}, {220, 192, 538, 290}},
      {"left edge past the preview stops at its side", {221, 240}, {-400, 0}, {0, 192, 538, 290}},
  };
  for (const Step& s : steps) {
    Drag(OnScreen(s.from.x, s.from.y), OnScreen(s.from.x + s.by.x, s.from.y + s.by.y));
    const RECT r = Frame();
    EXPECT_TRUE(SameRect(r, s.want)) << s.label << ": " << Describe(r) << " from " << Describe(start);
    EXPECT_EQ((r.right - r.left - 2) % 4, 0) << s.label << ": client width " << r.right - r.left - 2;
    EXPECT_GE(r.right - r.left - 2, kInsetMinClientWidth) << s.label;
    EXPECT_GE(r.bottom - r.top - 2, kInsetMinClientHeight) << s.label;
    // The window on the screen is where the rectangle says.
    EXPECT_EQ(m_dialog->PositionDialog()->FrameScreenRect().GetPosition(), OnScreen(r.left, r.top)) << s.label;
  }
}

TEST_F(PiPDialog, OkReportsTheFrameAndTheWebcamSeenAndReleasesThePreview) {
  Open()->Show();
  ASSERT_TRUE(PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s)) << m_owner.LastBox();
  Drag(OnScreen(480, 270), OnScreen(480 - 330, 270 - 190));  // to the top-left corner
  ASSERT_TRUE(SameRect(Frame(), RECT{0, 0, 302, 160})) << Describe(Frame());
  ASSERT_TRUE(WaitForPicture(m_dialog->Picture().Stored() + 2));
  ExpectPictureInFrame("moved frame");
  Click(wxID_OK);
  EXPECT_EQ(m_dialog->GetReturnCode(), wxID_OK);
  EXPECT_TRUE(SameRect(m_dialog->m_rcInset, RECT{0, 0, 302, 160})) << Describe(m_dialog->m_rcInset);
  EXPECT_EQ(m_dialog->m_strSource, kSecondWebcam);
  EXPECT_EQ(m_dialog->m_typeMode, CVisualControlPiP::kWebcam);
  EXPECT_FALSE(m_dialog->PreviewRunning());
  EXPECT_EQ(m_dialog->PositionDialog(), nullptr) << "the frame goes with OK";
  // No frame is stored once the preview is gone.
  const int stored = m_dialog->Picture().Stored();
  PumpWx(300ms);
  EXPECT_EQ(m_dialog->Picture().Stored(), stored);
}

TEST_F(PiPDialog, AClipIsPreviewedOnlyOnceAPathIsChosenAndCancelChangesNothing) {
  Open()->Show();
  ASSERT_TRUE(PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s)) << m_owner.LastBox();
  m_dialog->SelectType(CVisualControlPiP::kVideoClip);
  EXPECT_FALSE(OkButton()->IsEnabled()) << "a clip without a path";
  EXPECT_FALSE(m_dialog->PreviewRunning()) << "the webcam preview must not stay open";
  m_dialog->m_fnChooseFile = [] { return std::optional<std::string>("/nonexistent/clip.avi"); };
  m_dialog->OnLoadFile();
  EXPECT_FALSE(OkButton()->IsEnabled()) << "a clip that cannot be loaded";
  EXPECT_FALSE(m_owner.boxes.empty()) << "the failed preview says why";
  m_dialog->SelectType(CVisualControlPiP::kWebcam);
  ASSERT_TRUE(PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s));
  Click(wxID_CANCEL);
  EXPECT_EQ(m_dialog->GetReturnCode(), wxID_CANCEL);
  EXPECT_FALSE(m_dialog->PreviewRunning());
  EXPECT_TRUE(SameRect(m_dialog->m_rcInset, RECT{0, 0, 0, 0}));
  EXPECT_TRUE(m_dialog->m_strSource.empty());
}

TEST_F(PiPDialog, WithoutASecondWebcamSetPiPStaysDisabled) {
  Open({})->Show();
  PumpWx(500ms);
  EXPECT_FALSE(OkButton()->IsEnabled());
  EXPECT_EQ(m_owner.LastLog(), "Your PC doesn't have the second webcam for PiP mode.");
}

TEST_F(PiPDialog, TheFrameCanBeDraggedWhileTheDialogIsModal) {
  Open();
  int result = 0;
  RECT seen{0, 0, 0, 0};
  m_dialog->CallAfter([&] {
    PumpWxUntil([&] { return OkButton()->IsEnabled(); }, 20s);
    Drag(OnScreen(480, 270), OnScreen(380, 220));
    seen = Frame();
    SaveScreen("pip-dialog-modal.png");
    Click(wxID_OK);
  });
  result = m_dialog->ShowModal();
  EXPECT_EQ(result, wxID_OK);
  EXPECT_TRUE(SameRect(seen, RECT{230, 140, 532, 300})) << Describe(seen);
  EXPECT_TRUE(SameRect(m_dialog->m_rcInset, RECT{230, 140, 532, 300})) << Describe(m_dialog->m_rcInset);
}
