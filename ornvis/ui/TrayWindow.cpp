// The tray preview: a popup beside the tray (or in the work area's corner) with a graph of its own, from the
// camera source filter that reads the shared frame section straight to a windowless renderer in the popup.
#include "ornvis/ui/TrayWindow.h"

#include <wx/display.h>
#include <wx/settings.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "include/Feedgate.h"
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/ui/TrayPlacement.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/ui/wx/WxVideoWindow.h"

namespace {

// The texts stand as the program has always written them (the builder's name spelt three ways, the webcam
// class in the run and repaint lines): logs and support scripts search for them.
CCaptureTexts TrayWindowTexts() {
  CCaptureTexts texts("CTrayWindow", "BuildGraph");
  texts.Override(CaptureText::GraphCreate, "{C}::StartCapture() - CoCreateInstance(CLSID_FilterGraph) - err 0x%X");
  texts.Override(CaptureText::BuilderCreate,
                 "{C}::StartCapture() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%X");
  texts.Override(CaptureText::RotRegister, "{C}::AddToRotVideo() - pROT->Register() failed: 0x%08X\n");
  texts.Override(CaptureText::ConverterConnect, "{C}::{B}()- Connect(pOutSrcFilterPin) error 0x%x");
  texts.Override(CaptureText::RendererCreate, "{C}::BuildoGraph()- CoCreateInstance(CLSID_VideoMixingRenderer)error 0x%x");
  texts.Override(CaptureText::RenderingMode, "{C}::BuilGraph()- pConfig->SetRenderingMode(VMRMode_Windowless)error 0x%x");
  texts.Override(CaptureText::CapabilityRead, "{C}::SetWebCamResolution() - m_pAMStreamConfigVideo->GetStreamCaps()- failed");
  texts.Override(CaptureText::ResolutionSetFormat,
                 "{C}::SetVideoResolutionCore() -m_pAMStreamConfigVideo->SetFormat(&pmt) error  0x%x");
  texts.Override(CaptureText::Run, "CWebcamCapture::PlayVideo() - m_pMediaControlVideo->Run() error 0x%X");
  texts.Override(CaptureText::Repaint,
                 "CWebcamCapture::CTrayWindow()- m_pIVMRWindowlessControl->RepaintVideo(hwnd)error 0x%x");
  return texts;
}

std::string HexText(const char* format, unsigned code) {
  char text[128];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

// X11 desktops publish no rectangle of their panel's notification area, so the popup is never placed from
// rectangles that were not read: the work area's corner stands in.
std::optional<TaskbarGeometry> TaskbarOfThisDesktop() { return std::nullopt; }

}  // namespace

// The popup's graph: the toolkit's, reporting every failure to the log; the popup is its preview window.
class CTrayPreviewGraph final : private ICaptureOwner, public CCaptureGraph {
 public:
  CTrayPreviewGraph(CTrayWindow& window, HWND hwnd, std::function<void(const std::string&)> log)
      : CCaptureGraph(this, TrayWindowTexts(), Reporting::Log), m_window(window), m_hwnd(hwnd), m_log(std::move(log)) {}

  // The graph from the camera source to the renderer, its source sized to the picture.
  bool StartCapture(SIZE picture) {
    m_nWidth = picture.cx;
    m_nHeight = picture.cy;
    if (!SetUpGraph(true)) return false;
    if (FAILED(CreateObjectFromPath(CLSID_OrnFeedgateSource, "Feedgate.ax", nullptr, &m_pSource))) return false;
    HRESULT hr = m_pGraph->AddFilter(m_pSource, u"Orn Video Filter");
    if (FAILED(hr)) {
      LogPattern("{C}::StartCapture() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
      return false;
    }
    CGraphRef<IFeedgate> feedgate;
    hr = m_pSource->QueryInterface(IID_IFeedgate, reinterpret_cast<void**>(feedgate.put()));
    if (FAILED(hr)) {
      LogPattern("{C}::BuildGrap() - >QueryInterface(IID_IFeedgate) - error 0x%X", hr);
      return false;
    }
    // Before any connection, so that the pin's first capability and type are the picture size.
    feedgate->SetFrameSize(m_nWidth, m_nHeight);
    CGraphRef<IPin> sourceOut;
    if (FAILED(GetPin(m_pSource, 1, sourceOut.put()))) {
      LogPattern("Cannot get an output pin for webcam capture");
      return false;
    }
    // No frame tap here: the section's frames went through the main graph's already.
    if (!BuildPreviewChain(sourceOut.get(), u"Video Mixing Renderer (by Orn)")) return false;
    return SetWebCamResolution(m_nWidth, m_nHeight);
  }

  bool SetWebCamResolution(int width, int height) {
    if (FAILED(CheckAMStreamConfigInterfaceVideo())) return false;
    if (SetExactRgbResolution(width, height)) return true;
    SetClosestResolution(width, height);
    return HasFormat(width, height);
  }

 private:
  // The pin's format is width x height now.
  bool HasFormat(int width, int height) {
    OwnedMediaType mt;
    if (m_pAMStreamConfig == nullptr || FAILED(m_pAMStreamConfig->GetFormat(&mt.pmt))) return false;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    return vih != nullptr && vih->bmiHeader.biWidth == width && vih->bmiHeader.biHeight == height;
  }

  // What the toolkit asks of its owner: the popup is the preview, every message goes to the log, and no
  // other window is resized.
  void Log(const std::string& text) override {
    if (m_log) m_log(text);
  }
  void ShowError(const std::string& text, int /*code*/, bool /*contact*/) override { Log(text); }
  HWND PreviewWindow() override { return m_hwnd; }
  RECT PreviewClientRect() override {
    const wxSize client = m_window.GetClientSize();
    return RECT{0, 0, client.x, client.y};
  }
  void ResizeToVideo(int, int) override {}
  void SaveVideoFormat(int, int, int) override {}
  FeedState* Feed() override { return nullptr; }
  void OnBnClickedPausePlay() override {}

  CTrayWindow& m_window;
  HWND m_hwnd;
  std::function<void(const std::string&)> m_log;
};

CTrayWindow::CTrayWindow(const TrayWindowOwner& owner) : m_owner(owner) {
  if (m_owner.window == nullptr || m_owner.feed == nullptr) return;
  m_owner.feed->m_bTrayPreview = true;
  m_picture = TrayPictureSize(m_owner.frameSize.cx, m_owner.frameSize.cy);
  if (m_picture.cx == 0 || m_picture.cy == 0) {
    if (m_owner.log) m_owner.log("CTrayWindow::CTrayWindow - error: null frames");
    return;
  }
  if (!CreatePopup(PlacePopup())) return;
  m_pGraph = std::make_unique<CTrayPreviewGraph>(*this, m_hVideo, m_owner.log);
  if (m_pGraph->StartCapture(m_picture) && m_pGraph->PlayVideo()) {
    Show();
    return;
  }
  // The popup stays hidden; the frame sinks need not publish for it.
  m_owner.feed->m_bTrayPreview = false;
}

CTrayWindow::~CTrayWindow() { Teardown(); }

bool CTrayWindow::Destroy() {
  // The graph must not outlive this call: the renderer would go on drawing into a window on its way out,
  // and the frame sinks would go on publishing for nobody.
  Teardown();
  return wxFrame::Destroy();
}

bool CTrayWindow::Running() const {
  return m_pGraph != nullptr && m_pGraph->State() == CCaptureGraph::kRunning && IsShown();
}

bool CTrayWindow::RepaintVideo() { return m_pGraph != nullptr && m_pGraph->RepaintVideo(m_hVideo); }

RECT CTrayWindow::PlacePopup() const {
  const int index = wxDisplay::GetFromWindow(m_owner.window);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  const RECT workArea{area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
  return PlaceTrayPopup(TaskbarOfThisDesktop(), wxSystemSettings::GetMetric(wxSYS_SCREEN_X), workArea, m_picture);
}

bool CTrayWindow::CreatePopup(const RECT& place) {
  const wxPoint at(place.left, place.top);
  const wxSize size(place.right - place.left, place.bottom - place.top);
  // Topmost, thin border, no caption, not in the task list; owned by the main window.
  const long style = wxSTAY_ON_TOP | wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW;
  errno = 0;
  if (size.x <= 0 || size.y <= 0 || !Create(m_owner.window, wxID_ANY, wxString(), at, size, style)) {
    if (m_owner.log) m_owner.log(HexText("Cannot create the Tray window, error: 0x%X", static_cast<unsigned>(errno)));
    return false;
  }
  m_bCreated = true;
  // What shows around a letterboxed picture and before the first one.
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  m_hVideo = AttachVideoWindow(this);
  return true;
}

void CTrayWindow::Teardown() {
  if (m_bTornDown) return;
  m_bTornDown = true;
  if (m_pGraph) m_pGraph->StopVideo();
  if (m_owner.feed != nullptr) m_owner.feed->m_bTrayPreview = false;
  // The toolkit's destructor revokes the table entry, empties and releases the graph and then frees the
  // camera source's library.
  m_pGraph.reset();
  if (m_hVideo != nullptr) DetachVideoWindow(m_hVideo);
  m_hVideo = nullptr;
}
