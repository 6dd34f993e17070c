#include "ornvis/engine/PiPEngineWebcam.h"

#include <cstdlib>

#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/engine/PiPEngine.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/GraphRef.h"

CPiPEngineWebcam::CPiPEngineWebcam(ICaptureOwner* owner, const std::string& name)
    : CCaptureGraph(owner, CCaptureTexts("CPiPEngineWebcam", "BuildWebcamVideoGraph"), Reporting::ErrorBox),
      m_pInsetmix(g_pInsetmix) {
  m_nWidth = kWantedWidth;
  m_nHeight = kWantedHeight;
  m_nFrameRate = kFrameRate;
  m_bReady = BuildWebcamVideoGraph(name);
}

bool CPiPEngineWebcam::BuildWebcamVideoGraph(const std::string& name) {
  if (m_pInsetmix == nullptr || !SetUpGraph(true)) return false;
  // The user chose this webcam for the inset: when it is gone, say so, or the inset just vanishes.
  if (FindWebCam(&m_pSource, name) != S_OK || m_pSource == nullptr) {
    ShowErrorPattern("{C}::{B}() - the webcam %s is not found; PiP is not shown.", 0, {name});
    return false;
  }
  std::u16string filterName(name.begin(), name.end());
  HRESULT hr = m_pGraph->AddFilter(m_pSource, filterName.c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  CGraphRef<IPin> pOutPin;
  if (FAILED(GetPin(m_pSource, 1, pOutPin.put()))) {
    ShowErrorPattern("Cannot get an output pin for webcam");
    return false;
  }
  static const GrabberTexts kTexts = {"{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x%X",
                                      "{C}::{B}() - pFramecatch->QueryInterface(IID_IOrnFramecatch) error 0x%X",
                                      "{C}::{B}() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X"};
  if (!CreateGrabber(u"Video Grabber", kTexts)) return false;
  SetWebCamResolution(kWantedWidth, kWantedHeight);
  TakeCurrentSize();
  if (!ConfigFramecatch()) return false;
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  GetGrabberPins(&pGrabberIn, &pGrabberOut);
  if (pGrabberIn == nullptr || pGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get pins from Video grabbber.");
    return false;
  }
  if (!SetFrameRate(m_nFrameRate)) return false;
  hr = m_pGraph->Connect(pOutPin.get(), pGrabberIn);
  if (hr == VFW_E_CANNOT_CONNECT) {
    LogPattern(
        "{C}::{B}() - No combination of intermediate filters could be found to make the connection 0x80040217. "
        "The second webcam offers no format the inset can take.");
    return false;
  }
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->Connect(pOutPin, pFramecatchInPin) error 0x%X", hr);
    return false;
  }
  static const NullRendererTexts kRendererTexts = {
      "{C}::{B}() -CoCreateInstance(CLSID_NullRenderer) error 0x%x", "{C}::{B}() - AddFilter(pVideoNullRenderer) error 0x%x",
      nullptr, "{C}::{B}() - m_pGraph->Connect(pOutPin) error 0x%x"};
  return AddNullRenderer(u"Null Video(by Orn.)", pGrabberOut, kRendererTexts);
}

void CPiPEngineWebcam::SetWebCamResolution(int width, int height) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) {
    SetClosestResolution(width, height);
    return;
  }
  if (!SetExactRgbResolution(width, height)) SetClosestResolution(width, height);
}

void CPiPEngineWebcam::TakeCurrentSize() {
  // Whatever the resolution steps managed, the webcam sends the format it has now: the frame-tap filter
  // accepts only the size it is told, and the mixer must scale from the real one.
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  OwnedMediaType mt;
  if (FAILED(m_pAMStreamConfig->GetFormat(&mt.pmt))) return;
  const VIDEOINFOHEADER* vih = mt.VideoInfo();
  if (vih != nullptr && vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0) {
    m_nWidth = vih->bmiHeader.biWidth;
    m_nHeight = std::abs(vih->bmiHeader.biHeight);
  }
}

bool CPiPEngineWebcam::ConfigFramecatch() {
  // The context is asked first, as the mixer hands both out together.
  void* context = m_pInsetmix->GetCallbackContext();
  m_pGrabber->SetCallback(m_pInsetmix->GetCallback24(), context);
  m_pGrabber->SetInputSize(m_nWidth, m_nHeight);
  m_pGrabber->SetOutputSize(m_nWidth, m_nHeight);
  m_pInsetmix->SetSourceSize(m_nWidth, m_nHeight);
  return true;
}

