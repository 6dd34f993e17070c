#include "ornvis/engine/DesktopCapture.h"

#include <utility>

#include "include/Screenline.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/StandardSizeHolding.h"
#include "platform/devices/ScreenCapture.h"
#include "platform/dshow/core/GraphRef.h"

namespace {
// The desktop graph words the shared steps its own way; logs and support scripts search for these texts.
CCaptureTexts DesktopTexts() {
  CCaptureTexts texts("CDesktopCapture", "BuildVideoClipGraph");
  const std::pair<CaptureText, const char*> own[] = {
      {CaptureText::GraphCreate, "{C}::{B}() - CoCreateInstance(CLSID_FilterGraph) - err 0x%x."},
      {CaptureText::BuilderCreate, "{C}::{B}() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%x."},
      {CaptureText::RotTable, "{C}::AddToRot() - GetRunningObjectTable() - err = 0x%x."},
      // A backslash and the letter n, as the program has always logged it.
      {CaptureText::RotRegister, "pROT->Register() failed: 0x%08X.\\n"},
      {CaptureText::MediaControl,
       "{C}::CheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%x."},
      {CaptureText::Pause, "{C}::Pause()- error 0x%x."},
      {CaptureText::Play, "{C}::Play()- error 0x%x."},
      {CaptureText::ConverterCreate, "{C}::{B}() - CoCreateInstance(CLSID_ColorConverter)(video) - err 0x%x"},
      {CaptureText::ConverterAdd, "{C}::{B}() - AddFilter(pColorConverter) - err 0x%x"},
      // The toolkit finds both converter pins in one step; a converter always has both.
      {CaptureText::ConverterPins, "{C}::{B}() - Cannot get input pin for color converter"},
      {CaptureText::ConverterConnect, "{C}::{B}() - Connect(pOutPinFramecatch) - err 0x%x"},
      {CaptureText::RendererCreate, "{C}::{B}() - CoCreateInstance(CLSID_VideoMixingRenderer9) - err 0x%x"},
      {CaptureText::RendererAdd, "{C}::{B}() - AddFilter(pVmr) err 0x%x"},
      {CaptureText::RendererConfig, "{C}::{B}() - QueryInterface(IID_IVMRFilterConfig9) err 0x%x"},
      {CaptureText::RenderingMode, "{C}::{B}() - SetRenderingMode(VMRMode_Windowless) err 0x%x"},
      {CaptureText::WindowlessControl, "{C}::{B}() - QueryInterface(IID_IVMRWindowlessControl9() err 0x%x."},
      {CaptureText::ClippingWindow, "{C}::{B}() - SetVideoClippingWindow(hwndVideo) err 0x%x."},
      {CaptureText::RendererConnect, "{C}::{B}() - Connect(pOutPinFramecatch) err 0x%x."},
      {CaptureText::VideoPosition, "{C}::{B}() - SetVideoPosition(NULL), err 0x%x."},
  };
  for (const auto& [id, pattern] : own) texts.Override(id, pattern);
  return texts;
}

// Right or bottom at -1: no area was chosen, the whole screen is sent at its own size.
bool IsWholeScreen(const RECT& area) { return area.right == -1 || area.bottom == -1; }

// An area with nothing in it, or with its corners swapped, has no picture to scale; the source cannot
// take it, and the size rule would give it a frame anyway.
bool IsEmptyOrInverted(const RECT& area) {
  return static_cast<long long>(area.right) <= area.left || static_cast<long long>(area.bottom) <= area.top;
}
}  // namespace

CDesktopCapture::CDesktopCapture(ICaptureOwner* owner, HWND /*hwnd*/, int fps, CPiPEngine* pPiPEngine,
                                 const RECT& area, int resize)
    : CCaptureGraph(owner, DesktopTexts(), Reporting::ErrorBox) {
  // The preview window is the owner's (PreviewWindow); the argument is kept for the callers' sake.
  m_pPiPEngine = pPiPEngine;
  m_bReady = BuildVideoClipGraph(fps, area, resize);
}

bool CDesktopCapture::BuildVideoClipGraph(int fps, const RECT& area, int resize) {
  // Refused before anything is built: falling back to the whole screen would show more of the desktop
  // than the user chose to share.
  if (!IsWholeScreen(area) && IsEmptyOrInverted(area)) {
    ShowErrorPattern("{C}::{B}() - the desktop area (%d, %d)-(%d, %d) is empty or inverted; nothing is captured.",
                     0, {static_cast<long long>(area.left), static_cast<long long>(area.top),
                         static_cast<long long>(area.right), static_cast<long long>(area.bottom)});
    return false;
  }
  if (!SetUpGraph(true)) return false;
  CGraphRef<IScreenline> control;
  CGraphRef<IPin> sourceOut;
  if (!AddDesktopSource(fps, control.put(), sourceOut.put())) return false;
  static const GrabberTexts kGrabberTexts = {"{C}::{B}() - CoCreateInstance(CLSID_SampleGrabber)(video) - err 0x%x",
                                             "{C}::{B}() - QueryInterface(IID_ISampleGrabber)(video) - err 0x%x",
                                             "{C}::{B}() - AddFilter(pFramecatch) - err 0x%x"};
  if (!CreateGrabber(u"Video Grabber", kGrabberTexts)) return false;
  if (!ConfigFramecatch(control.get(), area, resize)) return false;
  control = {};
  IPin* pGrabberOut = nullptr;
  if (!ConnectGrabber(sourceOut.get(), &pGrabberOut)) return false;
  m_nFrameRate = fps;
  return BuildPreviewChain(pGrabberOut, u"Video Mixing Renderer (Orn)");
}

bool CDesktopCapture::AddDesktopSource(int fps, IScreenline** ppControl, IPin** ppOut) {
  // A missing library is told by CreateObjectFromPath itself.
  if (FAILED(CreateObjectFromPath(CLSID_OrnScreenlineSource, "Screenline.ax", nullptr, &m_pSource)) ||
      m_pSource == nullptr) {
    return false;
  }
  HRESULT hr = m_pSource->QueryInterface(IID_IScreenline, reinterpret_cast<void**>(ppControl));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - QueryInterface(IID_IScreenline) - error 0x%x.", hr);
    return false;
  }
  // The pacing is read on the first frame: the rate goes in before anything runs.
  (*ppControl)->SetFrameRate(fps);
  hr = m_pGraph->AddFilter(m_pSource, u"Orn Desktop");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - AddFilter(m_pDesktop) - err 0x%x.", hr);
    return false;
  }
  if (FAILED(GetPin(m_pSource, 1, ppOut))) {
    ShowErrorPattern("{C}::{B}() - Cannot get output pin for desktop");
    return false;
  }
  return true;
}

bool CDesktopCapture::ConfigFramecatch(IScreenline* pControl, const RECT& area, int resize) {
  m_pGrabber->SetCallback(FrameSinkRGB32, m_pOwner->Feed());
  m_pGrabber->SetRGB32(TRUE);
  SIZE size{0, 0};
  if (IsWholeScreen(area)) {
    // The source measures the screen the same way, so the grabber expects exactly what it sends.
    size = GetPrimaryScreenSize();
  } else {
    size = SmallestStandardSizeHolding(static_cast<long long>(area.right) - area.left,
                                       static_cast<long long>(area.bottom) - area.top);
  }
  // No screen to measure: nothing could connect at that size.
  if (size.cx <= 0 || size.cy <= 0) {
    ShowErrorPattern("{C}::ConfigFramecatch() - cannot get resolutions for grabber.");
    return false;
  }
  if (!IsWholeScreen(area)) {
    RECT chosen = area;
    pControl->SetCaptureArea(&chosen, FALSE, size.cx, size.cy, resize);
  }
  m_nWidth = size.cx;
  m_nHeight = size.cy;
  m_pGrabber->SetInputSize(m_nWidth, m_nHeight);
  m_pGrabber->SetOutputSize(m_nWidth, m_nHeight);
  m_pGrabber->SetTimeOffset(0);
  return true;
}

bool CDesktopCapture::ConnectGrabber(IPin* pSourceOut, IPin** ppGrabberOut) {
  IPin* pGrabberIn = nullptr;
  GetGrabberPins(&pGrabberIn, ppGrabberOut);
  if (pGrabberIn == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get input pin for Video grabber");
    return false;
  }
  if (*ppGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get output pin for Video grabber");
    return false;
  }
  HRESULT hr = ConnectSourceToGrabber(pSourceOut, pGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Connect(pOutPinDesktop) - err 0x%x", hr);
    return false;
  }
  return true;
}

bool CDesktopCapture::FillResolutionList() {
  m_vResolutions = {{m_nWidth, m_nHeight}};
  return true;
}

bool CDesktopCapture::Play() {
  // The pause took the inset's second source with it: it resumes with the main one.
  PlaySecondSource();
  // Unlike the toolkit's Play, the source is not stopped first: it resumes where the pause left it.
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    ShowError(CaptureText::Play, hr);
    return false;
  }
  m_nState = kRunning;
  return true;
}
