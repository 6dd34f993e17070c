#include "ornvis/engine/ImageCapture.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "include/Stillcast.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/StillPicture.h"
#include "platform/dshow/core/GraphRef.h"

namespace {
// The image graph's texts stand as the program has always written them (three colons, the webcam
// builder's name in the grabber and converter steps, the clip graph's name for pause and play): logs and
// support scripts search for them.
CCaptureTexts ImageCaptureTexts() {
  CCaptureTexts texts("CImageCapture", "BuildGraph");
  texts.Override(CaptureText::GraphCreate, "{C}::{B}() - CoCreateInstance(CLSID_FilterGraph) - err 0x%x.");
  texts.Override(CaptureText::BuilderCreate, "{C}::{B}() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%x.");
  texts.Override(CaptureText::MediaControl,
                 "{C}::CheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%x.");
  texts.Override(CaptureText::Pause, "CVideoClipCapture::Pause()- error 0x%x.");
  texts.Override(CaptureText::Play, "CVideoClipCapture::Play()- error 0x%x.");
  texts.Override(CaptureText::RateSetFormat,
                 "CWebcamCapture::SetFrameRate - m_pAMStreamConfigVideo->SetFormat(&pmt) -error 0x%X");
  texts.Override(CaptureText::ConverterCreate,
                 "{C}::BuildWebcamVideoGraph()- CoCreateInstance(CLSID_ColorConverter)error 0x%x");
  texts.Override(CaptureText::ConverterAdd, "{C}::BuildWebcamVideoGraph()- AddFilter(pConverter) error 0x%x");
  texts.Override(CaptureText::ConverterPins, "{C}::BuildWebcamVideoGraph()- cannot create pins for Color Converter");
  texts.Override(CaptureText::ConverterConnect, "{C}::BuildWebcamVideoGraph()- Connect(pFramecatchOutPin) error 0x%x");
  texts.Override(CaptureText::RendererCreate, "{C}::{B}() - CoCreateInstance(CLSID_VideoMixingRenderer9) - err 0x%x");
  texts.Override(CaptureText::RendererAdd, "{C}::{B}() - AddFilter(pVmr) err 0x%x");
  texts.Override(CaptureText::RendererConfig, "{C}::{B}() - QueryInterface(IID_IVMRFilterConfig9) err 0x%x");
  texts.Override(CaptureText::RenderingMode, "{C}::{B}() - SetRenderingMode(VMRMode_Windowless) err 0x%x");
  texts.Override(CaptureText::WindowlessControl, "{C}::{B}() - QueryInterface(IID_IVMRWindowlessControl9() err 0x%x.");
  texts.Override(CaptureText::ClippingWindow, "{C}::{B}() - SetVideoClippingWindow(hwndVideo) err 0x%x.");
  texts.Override(CaptureText::RendererConnect, "{C}::{B}() - Connect(pStillcastOut) err 0x%x.");
  texts.Override(CaptureText::VideoPosition, "{C}::{B}()  - SetVideoPosition(NULL), err 0x%x.");
  return texts;
}

// Closes the file on every path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

// The preview window is the owner's (PreviewWindow); the argument is kept for the callers' sake.
CImageCapture::CImageCapture(ICaptureOwner* owner, const std::string& path, HWND /*hwnd*/, int fps,
                             CPiPEngine* pPiPEngine, int rotation)
    : CCaptureGraph(owner, ImageCaptureTexts(), Reporting::ErrorBox) {
  m_pPiPEngine = pPiPEngine;
  m_bReady = BuildGraph(path, fps, rotation);
}

CImageCapture::~CImageCapture() {
  // The source reads m_picture on its streaming thread: the graph is stopped and emptied here, while the
  // picture still exists; the base class's destructor, which would do it too, runs only after it is gone.
  StopVideo();
  ReleaseGraph();
}

bool CImageCapture::BuildGraph(const std::string& path, int fps, int rotation) {
  if (!PreparePicture(path, fps, rotation)) return false;
  HRESULT hr = m_pGraph->AddFilter(m_pSource, u"Image");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  CGraphRef<IPin> pStillcastOut;
  if (FAILED(GetPin(m_pSource, 1, pStillcastOut.put()))) {
    ShowErrorPattern("{C}::{B}() - Cannot get the output pin of Image filter.");
    return false;
  }
  static const GrabberTexts kGrabberTexts = {
      "{C}::BuildWebcamVideoGraph() - CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x%X",
      "{C}::BuildWebcamVideoGraph() - pFramecatch->QueryInterface(IID_IOrnFramecatch) error 0x%X",
      "{C}::BuildWebcamVideoGraph() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X"};
  if (!CreateGrabber(u"Video Grabber", kGrabberTexts)) return false;
  if (!ConfigFramecatch(m_nWidth, m_nHeight)) return false;
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  GetGrabberPins(&pGrabberIn, &pGrabberOut);
  if (pGrabberIn == nullptr || pGrabberOut == nullptr) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraph() - Cannot get pins from Video grabbber.");
    return false;
  }
  SetVideoResolution(m_nWidth, m_nHeight);
  // The source only checks the type it is given here: the rate it runs at is the one SetImage gave it.
  if (!SetFrameRate(fps)) return false;
  m_nFrameRate = fps;
  hr = ConnectSourceToGrabber(pStillcastOut.get(), pGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraph()- Connect(pStillcastOut) error 0x%x", hr);
    return false;
  }
  return BuildPreviewChain(pGrabberOut, u"Video Mixing Renderer");
}

bool CImageCapture::PreparePicture(const std::string& path, int fps, int rotation) {
  if (path.empty()) {
    ShowErrorPattern("{C}::{B}() - No image file");
    return false;
  }
  if (!SetUpGraph(true)) return false;
  if (FAILED(CreateObjectFromPath(CLSID_OrnStillcastSource, "Stillcast.ax", nullptr, &m_pSource))) return false;
  CGraphRef<IStillcast> pStillcast;
  HRESULT hr = m_pSource->QueryInterface(IID_IStillcast, reinterpret_cast<void**>(pStillcast.put()));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}:::{B}() - QueryInterface(IID_IStillcast) - error 0x%x.", hr);
    return false;
  }
  StillPicture picture;
  {
    std::vector<BYTE> bytes;
    if (!ReadPictureFile(path, &bytes)) return false;
    picture = PrepareStillPicture(bytes.data(), bytes.size(), rotation);
  }
  const std::vector<MessageArg> pictureSize = {static_cast<long long>(picture.pictureSize.cx),
                                               static_cast<long long>(picture.pictureSize.cy)};
  if (picture.error == StillPictureError::Size) {
    std::vector<MessageArg> args = pictureSize;
    args.emplace_back(path);
    ShowErrorPattern("{C}:::{B}() - Image size error %dx%d\nImage: %s", 0, args);
    return false;
  }
  if (picture.error == StillPictureError::Memory) {
    ShowErrorPattern("{C}:::{B}() - No memory for image, size= %dx%d", 0, pictureSize);
    return false;
  }
  m_picture = std::move(picture.frame);
  m_nWidth = picture.frameSize.cx;
  m_nHeight = picture.frameSize.cy;
  // The source keeps the pointer, not a copy: m_picture stays untouched until the graph is gone.
  pStillcast->SetImage(m_picture.data(), &picture.frameSize, fps);
  return true;
}

bool CImageCapture::ReadPictureFile(const std::string& path, std::vector<BYTE>* bytes) {
  // One open for the size and the read, so that both are of the same file.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  struct stat status {};
  const long long size = file != nullptr && fstat(fileno(file.get()), &status) == 0 ? status.st_size : 0;
  if (size <= 0) {
    ShowErrorPattern("{C}:::{B}() - Size of this file: %s\n <= 0", 0, {path});
    return false;
  }
  if (static_cast<unsigned long long>(size) > kMaxStillPictureFileBytes) {
    ShowErrorPattern("{C}:::{B}() - No memory for creating a file buffer.");
    return false;
  }
  try {
    bytes->resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    ShowErrorPattern("{C}:::{B}() - No memory for creating a file buffer.");
    return false;
  }
  if (std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) {
    ShowErrorPattern("{C}:::{B}() - cannot read this file: %s", 0, {path});
    return false;
  }
  return true;
}

bool CImageCapture::ConfigFramecatch(int width, int height) {
  m_pGrabber->SetCallback(FrameSinkRGB24, m_pOwner->Feed());
  // The list holds the frame size alone, which is what the source sends.
  m_vResolutions = {Resolution{width, height}};
  m_pGrabber->SetInputSize(width, height);
  m_pGrabber->SetOutputSize(width, height);
  return true;
}

void CImageCapture::SetVideoResolution(int width, int height) {
  // The source offers its picture's size as RGB24 only: the exact pass finds it, the nearest one is the
  // fallback the other graphs share.
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  if (!SetExactRgbResolution(width, height)) SetClosestResolution(width, height);
}

bool CImageCapture::FillResolutionList() {
  m_vResolutions = {Resolution{m_nWidth, m_nHeight}};
  return true;
}

bool CImageCapture::Pause() {
  // From a stopped graph, so that the source cues its picture anew.
  StopVideo();
  return CCaptureGraph::Pause();
}

bool CImageCapture::Zoom(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y) {
  // Unlike the moving sources, a paused picture stays paused: the zoom shows once the user plays it.
  return ZoomGrabber(interpolation, zoomIn, windowWidth, windowHeight, x, y);
}
