#include "ornvis/engine/PiPWebcamCapture.h"

#include <cstdlib>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"

CPiPWebcamCapture::CPiPWebcamCapture(ICaptureOwner* owner, IPiPPreviewSink* sink, const std::string& name)
    : CCaptureGraph(owner, CCaptureTexts("CPiPWebcamCapture", "PiPBuildWebcam"), Reporting::ErrorBox),
      m_pSink(sink),
      m_FramecatchCB(PiPWebcamFrameCallback, this) {
  m_texts.Override(CaptureText::Run, "CPiPWebCamCapture::PlayVideo() - m_pMediaControlVideo->Run() error 0x%X");
  m_texts.Override(CaptureText::MediaControl,
                   "CPiPWebCamCapture::PiPCheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%X");
  m_nWidth = kWantedWidth;
  m_nHeight = kWantedHeight;
  m_bReady = PiPBuildWebcam(name);
}

CPiPWebcamCapture::~CPiPWebcamCapture() {
  // The grabber calls into m_FramecatchCB on the streaming thread: stop first, then let the grabber drop
  // it, all before the members go (the toolkit's destructor runs after them).
  StopVideo();
  if (m_pSampleGrabber != nullptr) m_pSampleGrabber->SetCallback(nullptr, 1);
  SafeRelease(m_pSampleGrabber);
}

bool CPiPWebcamCapture::PiPBuildWebcam(std::string name) {
  if (!SetUpGraph(true)) return false;
  if (name.empty() && m_pSink != nullptr) name = m_pSink->FirstPiPWebcam();
  // An empty name would match any device without a description: with no webcam listed, none is opened.
  HRESULT hr = name.empty() ? E_FAIL : FindWebCam(&m_pSource, name);
  if (hr != S_OK || m_pSource == nullptr) {
    ShowErrorPattern("CPiPWebCamCapture::PiPFindWebCam() - Cannot bind this webcam: %s, error 0x%X.", 0,
                     {name, static_cast<long long>(FAILED(hr) ? hr : E_FAIL)});
    return false;
  }
  // Formatted with the name as an argument: it is the device's text, not a format.
  hr = m_pGraph->AddFilter(m_pSource, std::u16string(name.begin(), name.end()).c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - m_pPiPGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  CGraphRef<IPin> pOutPin;
  if (FAILED(GetPin(m_pSource, 1, pOutPin.put()))) {
    ShowErrorPattern("{C}::{B}() - Cannot get an output pin for webcam.");
    return false;
  }
  PiPSetWebCamResolution(kWantedWidth, kWantedHeight);
  IPin* pGrabberOut = nullptr;
  if (!AddGrabber(pOutPin.get(), &pGrabberOut)) return false;
  if (!TakeConnectedFrame()) return false;
  static const NullRendererTexts kTexts = {"{C}::{B}() -CoCreateInstance(CLSID_NullRenderer) error 0x%X",
                                           "{C}::{B}() -AddFilter(pVideoNullRenderer) error 0x%X",
                                           "{C}::{B}() - cannot get a pin for null renderer",
                                           "{C}::{B}() -Connect(pOutPinGrabber) error 0x%X"};
  return AddNullRenderer(u"Null Video", pGrabberOut, kTexts);
}

void CPiPWebcamCapture::PiPSetWebCamResolution(int width, int height) {
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return;
  if (!SetExactRgbResolution(width, height)) SetClosestResolution(width, height);
  // What the webcam will send is read back from the connection, whatever was set here.
  SafeRelease(m_pAMStreamConfig);
}

bool CPiPWebcamCapture::AddGrabber(IPin* pSourceOut, IPin** ppGrabberOut) {
  CGraphRef<IBaseFilter> grabber;
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabber.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() -CoCreateInstance(CLSID_SampleGrabber) error 0x%X", hr);
    return false;
  }
  hr = grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_pSampleGrabber));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - QueryInterface(IID_ISampleGrabber) error 0x%X", hr);
    return false;
  }
  hr = m_pGraph->AddFilter(grabber.get(), u"PiP Video Grabber");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() -AddFilter(pGrabber) error 0x%X", hr);
    return false;
  }
  // The type comes before the connection, so that the graph puts a converter in front when it must.
  if (!ConfigSampleGrabber(m_pSampleGrabber, MEDIASUBTYPE_RGB24, &m_FramecatchCB)) return false;
  IPin* pIn = GetInPin(grabber.get());
  *ppGrabberOut = GetOutPin(grabber.get());
  if (pIn == nullptr || *ppGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - cannot get pins for the grabber");
    return false;
  }
  hr = m_pGraph->Connect(pSourceOut, pIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() -Connect(pOutPinSrcFilterVideo) error 0x%X", hr);
    return false;
  }
  return true;
}

bool CPiPWebcamCapture::TakeConnectedFrame() {
  AM_MEDIA_TYPE connected{};
  HRESULT hr = m_pSampleGrabber->GetConnectedMediaType(&connected);
  LONG width = 0, height = 0;
  WORD bitCount = 0;
  // Only a whole video-information header is read: the block came from the webcam's side of the graph.
  if (SUCCEEDED(hr) && connected.formattype == FORMAT_VideoInfo && connected.pbFormat != nullptr &&
      connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
    width = vih->bmiHeader.biWidth;
    height = vih->bmiHeader.biHeight;
    bitCount = vih->bmiHeader.biBitCount;
  }
  FreeMediaType(connected);
  constexpr LONG kLargest = 1 << 16;
  if (bitCount != 24 || width <= 0 || width > kLargest || height == 0 || std::labs(height) > kLargest) {
    ShowErrorPattern("{C}::{B}() - the webcam connected without a usable RGB24 picture 0x%X.", FAILED(hr) ? hr : E_FAIL);
    return false;
  }
  m_nWidth = width;
  m_nHeight = static_cast<int>(std::labs(height));
  m_frame.width = m_nWidth;
  m_frame.height = m_nHeight;
  m_frame.bytesPerPixel = 3;
  m_frame.stride = (m_nWidth * 3 + 3) & ~3;  // RGB rows are padded to whole 32-bit words
  m_frame.bottomUp = height > 0;
  return true;
}

void CPiPWebcamCapture::PiPWebcamFrameCallback(void* context, double, BYTE* buffer, LONG length) {
  auto* self = static_cast<CPiPWebcamCapture*>(context);
  if (self == nullptr || self->m_pSink == nullptr) return;
  PiPPreviewFrame frame = self->m_frame;
  frame.data = buffer;
  frame.length = length > 0 ? static_cast<size_t>(length) : 0;
  self->m_pSink->DrawPiPFrame(frame);
}
