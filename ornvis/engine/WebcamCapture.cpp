#include "ornvis/engine/WebcamCapture.h"

#include <cstdlib>
#include <limits>

#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/OwnedMediaType.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPinCategory.h"

CWebcamCapture::CWebcamCapture(ICaptureOwner* owner, int width, int height, int fps, HWND hwnd,
                               const std::string& name, CPiPEngine* pPiPEngine)
    : CCaptureGraph(owner, CCaptureTexts("CWebcamCapture", "BuildWebcamVideoGraph"), Reporting::ErrorBox) {
  m_pPiPEngine = pPiPEngine;
  // This class has always named the rendering-mode step after its former handler class; logs keep it.
  m_texts.Override(CaptureText::RenderingMode,
                   "CWebCamCaptureHandler::BuildWebcamVideoGraph()- pConfig->SetRenderingMode(VMRMode_Windowless)error "
                   "0x%x");
  m_bReady = BuildWebcamVideoGraph(width, height, fps, hwnd, name);
}

bool CWebcamCapture::AddWebcam(const std::string& name, IPin** ppOut) {
  // No device of that name: the owner says what is missing.
  if (FindWebCam(&m_pSource, name) != S_OK || m_pSource == nullptr) return false;
  std::u16string filterName(name.begin(), name.end());
  HRESULT hr = m_pGraph->AddFilter(m_pSource, filterName.c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  if (FAILED(GetPin(m_pSource, 1, ppOut))) {
    ShowErrorPattern("Cannot get an output pin for webcam");
    return false;
  }
  return true;
}

bool CWebcamCapture::AddGrabber(Resolution size) {
  static const GrabberTexts kTexts = {
      "{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x%X",
      "{C}::{B}() - pFramecatch->QueryInterface(IID_IOrnFramecatch) error 0x%X",
      "{C}::{B}() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X"};
  if (!CreateGrabber(u"Video Grabber", kTexts)) return false;
  m_pGrabber->SetCallback(FrameSinkRGB24, m_pOwner->Feed());
  m_pGrabber->SetInputSize(size.width, size.height);
  m_pGrabber->SetOutputSize(size.width, size.height);
  return true;
}

bool CWebcamCapture::BuildWebcamVideoGraph(int width, int height, int fps, HWND hwnd, const std::string& name) {
  // The preview window is the owner's (PreviewWindow); the argument is kept for the callers' sake.
  if (!SetUpGraph(true)) return false;
  CGraphRef<IPin> pOutPin;
  if (!AddWebcam(name, pOutPin.put())) return false;
  // The list tells which size the webcam can give; a wanted size it lacks becomes its smallest.
  if (!FillResolutionList()) return false;
  const Resolution size = ChooseSize(width, height);
  if (!AddGrabber(size)) return false;
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  GetGrabberPins(&pGrabberIn, &pGrabberOut);
  if (pGrabberIn == nullptr || pGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get pins from Video grabbber.");
    return false;
  }
  SetWebCamResolution(size.width, size.height);
  if (!SetFrameRate(fps)) return false;
  HRESULT hr = ConnectSourceToGrabber(pOutPin.get(), pGrabberIn);
  if (hr == VFW_E_CANNOT_CONNECT) {
    // The fallback releases the webcam filter; a pin of it must not outlive it.
    pOutPin = {};
    return BuildCompressedFallback(size.width, size.height, fps, hwnd, name);
  }
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->Connect(pOutPin, pFramecatchInPin) error 0x%X", hr);
    return false;
  }
  m_nWidth = size.width;
  m_nHeight = size.height;
  if (!BuildPreviewChain(pGrabberOut, u"Video Mixing Renderer (by Orn)")) return false;
  m_nFrameRate = fps;
  m_pOwner->SaveVideoFormat(m_nHeight, m_nWidth, m_nFrameRate);
  return true;
}

Resolution CWebcamCapture::ChooseSize(int width, int height) {
  Resolution size{width, height};
  bool listed = false;
  for (const Resolution& r : m_vResolutions) listed = listed || r == size;
  if (m_vResolutions.empty()) {
    // Nothing can be chosen on a webcam that cannot list its formats: it sends the format it has, and the
    // grabber must expect that size.
    CurrentWebcamSize(&size);
  } else if (!listed) {
    size = m_vResolutions.front();
  }
  return size;
}

void CWebcamCapture::CurrentWebcamSize(Resolution* size) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  OwnedMediaType mt;
  if (FAILED(m_pAMStreamConfig->GetFormat(&mt.pmt))) return;
  const VIDEOINFOHEADER* vih = mt.VideoInfo();
  // The smallest height has no magnitude an int can hold: such a format is no size at all.
  if (vih != nullptr && vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0 &&
      vih->bmiHeader.biHeight != std::numeric_limits<decltype(vih->bmiHeader.biHeight)>::min()) {
    *size = {vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)};
  }
}

bool CWebcamCapture::FillResolutionList() {
  if (m_pCaptureBuilder == nullptr) return false;
  SafeRelease(m_pAMStreamConfig);
  m_vResolutions.clear();
  HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource,
                                                IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pAMStreamConfig));
  if (FAILED(hr)) return false;
  int count = 0, size = 0;
  // A webcam that cannot list its formats keeps its own; the build then uses the size of that one.
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return true;
  bool lastRead = true;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    lastRead = ReadCapability(i, &mt.pmt);
    if (const VIDEOINFOHEADER* vih = lastRead ? mt.VideoInfo() : nullptr) {
      AddWebcamResolution(&m_vResolutions, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
    }
  }
  if (!lastRead) return false;
  FinishWebcamResolutions(&m_vResolutions);
  return true;
}

void CWebcamCapture::SetWebCamResolution(int width, int height) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) {
    SetClosestResolution(width, height);
    return;
  }
  if (!SetExactRgbResolution(width, height)) SetClosestResolution(width, height);
}
