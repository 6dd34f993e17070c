// CWebcamCapture's compressed-format path: a webcam whose own formats no converter links to the grabber
// is rebuilt around the outside video decoder. One of its uncompressed YUV formats is preferred (any of
// them beats MJPEG), else its MJPEG format; the decoder turns it into RGB32 for the grabber's 32-bit sink.
//
// The format is looked for among the capabilities at exactly the wanted size first. Only when none of
// those is usable does a capability that matches the wanted width or the wanted height alone count: a
// camera offering MJPEG at 640x480 must not be refused because it also has YUY2 at 640x360, which the
// decoder would be asked for at 640x480 and could not get.
#include <cstdio>
#include <utility>

#include "include/Insetmix.h"
#include "include/OrnDecoderSettings.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/DecoderSettings.h"
#include "ornvis/engine/OwnedMediaType.h"
#include "ornvis/engine/PiPEngine.h"
#include "ornvis/engine/WebcamCapture.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPinCategory.h"

namespace {
struct CodecRow {
  DWORD code;
  const char* name;
};

constexpr DWORD Fourcc(const char (&text)[5]) { return MakeFourcc(text[0], text[1], text[2], text[3]); }

// In order of preference.
constexpr CodecRow kYuvFormats[] = {
    {Fourcc("I420"), "I420"}, {Fourcc("Y211"), "Y211"}, {Fourcc("Y411"), "Y411"}, {Fourcc("YUY2"), "YUY2"},
    {Fourcc("IF09"), "IF09"}, {Fourcc("YVU9"), "YVU9"}, {Fourcc("CPLA"), "CPLA"}, {Fourcc("CLPL"), "CLPL"},
    {Fourcc("Y41P"), "Y41P"}, {Fourcc("CLJR"), "CLJR"}, {Fourcc("AYUV"), "AYUV"}, {Fourcc("IYUV"), "IYUV"},
    {Fourcc("YUYV"), "YUYV"}, {Fourcc("YVYU"), "YVYU"}, {Fourcc("UYVY"), "UYVY"},
};
constexpr CodecRow kMjpegFormat = {Fourcc("MJPG"), "MJPEG"};

// The platform's subtype of a four-character code.
GUID SubtypeOf(DWORD code) {
  GUID subtype = MEDIASUBTYPE_YUY2;
  subtype.Data1 = code;
  return subtype;
}

const CodecRow* FindYuv(DWORD code) {
  for (const CodecRow& row : kYuvFormats) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

bool Usable(const std::vector<DWORD>& codes) {
  for (DWORD code : codes) {
    if (FindYuv(code) != nullptr || code == kMjpegFormat.code) return true;
  }
  return false;
}

struct PinRef {
  IPin* pin = nullptr;
  ~PinRef() { SafeRelease(pin); }
};

struct FilterRef {
  IBaseFilter* filter = nullptr;
  ~FilterRef() { SafeRelease(filter); }
};
}  // namespace

const char* YuvFormatName(DWORD code) {
  const CodecRow* row = FindYuv(code);
  return row != nullptr ? row->name : nullptr;
}

bool CWebcamCapture::BuildCompressedFallback(int width, int height, int fps, HWND hwnd, const std::string& name) {
  // The grabber goes: the rebuilt graph gets one of its own, behind the decoder.
  FilterRef grabber;
  if (SUCCEEDED(m_pGrabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&grabber.filter)))) {
    m_pGraph->RemoveFilter(grabber.filter);
  }
  SafeRelease(m_pGrabber);
  LogPattern(
      "{C}::{B}() - No combination of intermediate filters could be found to make the connection "
      "(err=0x800402170). Try another way for connect.");
  if (GetTypeCodecs(width, height) == 255) return false;
  ReleaseGraph();
  if (FindWebCam(&m_pSource, name) != S_OK || m_pSource == nullptr) return false;
  std::u16string filterName(name.begin(), name.end());
  HRESULT hr = m_pGraph->AddFilter(m_pSource, filterName.c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}(MJPEG) - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  return BuildWebcamVideoGraphMJPEG(width, height, fps, hwnd);
}

void CWebcamCapture::CollectCodes(int width, int height, std::vector<DWORD>* exact, std::vector<DWORD>* either) {
  int count = 0, size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    const VIDEOINFOHEADER* vih = ReadCapability(i, &mt.pmt) ? mt.VideoInfo() : nullptr;
    if (vih == nullptr) continue;
    const BITMAPINFOHEADER& bmi = vih->bmiHeader;
    if (bmi.biWidth == width && bmi.biHeight == height) exact->push_back(bmi.biCompression);
    if (bmi.biWidth == width || bmi.biHeight == height) either->push_back(bmi.biCompression);
  }
}

int CWebcamCapture::ChooseCodec(const std::vector<DWORD>& codes) {
  for (DWORD code : codes) {
    if (const CodecRow* row = FindYuv(code)) {
      m_nCodec = static_cast<int>(code);
      m_guidCodec = SubtypeOf(code);
      LogPattern("{C}::GetTypeCodecs()- Select YUV format: 0x%x %s", 0,
                 {static_cast<long long>(code), std::string(row->name)});
      return 0;
    }
  }
  std::string text = m_texts.Expand(
      "{C}::GetTypeCodecs()- No suitable YUV format for that camera.\nAvailable coding formats:\n");
  for (DWORD code : codes) {
    char line[16];
    std::snprintf(line, sizeof line, "0x%x\n", static_cast<unsigned>(code));
    text += line;
    if (m_nCodec == -1 && code == kMjpegFormat.code) {
      m_nCodec = static_cast<int>(code);
      m_guidCodec = SubtypeOf(code);
    }
  }
  if (m_pOwner != nullptr) m_pOwner->Log(text);
  if (m_nCodec != -1) {
    LogPattern("{C}::GetTypeCodecs()- Select MJPEG format: 0x%x %s", 0,
               {static_cast<long long>(m_nCodec), std::string(kMjpegFormat.name)});
    return 1;
  }
  ShowErrorPattern("{C}::GetTypeCodecs()- No suitable formats for that camera.");
  return 255;
}

int CWebcamCapture::GetTypeCodecs(int width, int height) {
  m_nCodec = -1;
  if (m_pCaptureBuilder == nullptr) {
    ShowErrorPattern("{C}::GetTypeCodecs()- No init m_pCaptureBuilderVideo in the graph");
    return 255;
  }
  SafeRelease(m_pAMStreamConfig);
  HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource,
                                                IID_IAMStreamConfig, reinterpret_cast<void**>(&m_pAMStreamConfig));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::GetTypeCodecs()- FindInterface(&PIN_CATEGORY_CAPTURE) error 0x%x", hr);
    return 255;
  }
  std::vector<DWORD> exact, either;
  CollectCodes(width, height, &exact, &either);
  const std::vector<DWORD>& codes = Usable(exact) ? exact : either;
  if (codes.empty()) {
    ShowErrorPattern("{C}::GetTypeCodecs()- No coding format.");
    return 255;
  }
  return ChooseCodec(codes);
}

bool CWebcamCapture::SetYUVFormat(int width, int height, int fps) {
  // A rate of 0 (settings that say nothing) must not divide; no format is set then.
  if (fps <= 0 || m_nCodec == -1) return false;
  if (FAILED(CheckAMStreamConfigInterfaceVideo())) return false;
  int count = 0, size = 0;
  if (FAILED(m_pAMStreamConfig->GetNumberOfCapabilities(&count, &size)) || size != kVideoCapabilitySize) return false;
  for (int i = 0; i < count; ++i) {
    OwnedMediaType mt;
    if (!ReadCapability(i, &mt.pmt)) return false;
    const VIDEOINFOHEADER* vih = mt.VideoInfo();
    if (vih == nullptr || mt.pmt->subtype != m_guidCodec || vih->bmiHeader.biWidth != width ||
        vih->bmiHeader.biHeight != height || vih->bmiHeader.biCompression != static_cast<DWORD>(m_nCodec)) {
      continue;
    }
    reinterpret_cast<VIDEOINFOHEADER*>(mt.pmt->pbFormat)->AvgTimePerFrame = 10000000 / fps;
    return SUCCEEDED(m_pAMStreamConfig->SetFormat(mt.pmt));
  }
  return false;
}

bool CWebcamCapture::BuildWebcamVideoGraphMJPEG(int width, int height, int fps, HWND /*hwnd*/) {
  if (!SetYUVFormat(width, height, fps)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG()- Cannot set the reolution: %d", 0,
                     {static_cast<long long>(width)});
    return false;
  }
  FilterRef decoder;
  if (FAILED(CreateObjectFromPath(CLSID_OrnVideoDecoder, "OrnVideo.ax", &m_hDecoderModule, &decoder.filter))) {
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(decoder.filter, u"OrnVideoDecoder");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG() - AddFilter(pOrnVideoDecoder) - err 0x%x", hr);
    return false;
  }
  IOrnVideoSettings* pSettings = nullptr;
  hr = decoder.filter->QueryInterface(IID_IOrnVideoSettings, reinterpret_cast<void**>(&pSettings));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG() - QueryInterface(IID_IOrnVideoSettings) err 0x%x", hr);
    return false;
  }
  ApplyVideoDecoderSettings(pSettings, VideoDecoderCaller::WebcamCompressed);
  pSettings->Release();
  PinRef decoderIn, webcamOut;
  if (FAILED(GetPin(decoder.filter, 0, &decoderIn.pin))) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG() - Cannot get input pin for OrnVideoDecoder");
    return false;
  }
  if (FAILED(GetPin(m_pSource, 1, &webcamOut.pin))) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG() - Cannot get output pin for webcam");
    return false;
  }
  hr = m_pGraph->Connect(webcamOut.pin, decoderIn.pin);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG() - Connect(pOutPinWebcam) err 0x%x", hr);
    return false;
  }
  static const GrabberTexts kTexts = {
      "{C}::BuildWebcamVideoGraphMJPEG()- CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x%x",
      "{C}::BuildWebcamVideoGraphMJPEG() - pFramecatch->QueryInterface(IID_IOrnFramecatch) error 0x%X",
      "{C}::BuildWebcamVideoGraphMJPEG() - m_pGraphVideo->AddFilter(pFramecatch) error 0x%X"};
  if (!CreateGrabber(u"Video Grabber Plus", kTexts)) return false;
  // Picture in picture plugs in here: with an engine attached, the decoder renders into the engine's mixer,
  // which renders into the grabber, and the mixer's bit count (24 or 32) picks the sink and the grabber's
  // depth. Without one, or when the inset's second source failed (it said why), the decoder feeds the
  // grabber in RGB32.
  m_pGrabber->SetCallback(FrameSinkRGB32, m_pOwner->Feed());
  m_pGrabber->SetRGB32(TRUE);
  FilterRef mixer;
  if (!RenderIntoPiPMixer(decoder.filter, width, height, fps, &mixer.filter)) return false;
  m_pGrabber->SetInputSize(width, height);
  m_pGrabber->SetOutputSize(width, height);
  FilterRef grabber;
  m_pGrabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&grabber.filter));
  IBaseFilter* pUpstream = mixer.filter != nullptr ? mixer.filter : decoder.filter;
  hr = m_pCaptureBuilder->RenderStream(nullptr, &MEDIATYPE_Video, pUpstream, nullptr, grabber.filter);
  if (FAILED(hr)) {
    ShowErrorPattern(mixer.filter != nullptr ? "{C}::BuildWebcamVideoGraphMJPEG()- RenderStream(pGrabber PiP) error 0x%x"
                                             : "{C}::BuildWebcamVideoGraphMJPEG()- RenderStream(pGrabber) error 0x%x",
                     hr);
    return false;
  }
  PinRef grabberOut;
  if (FAILED(GetPin(grabber.filter, 1, &grabberOut.pin))) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG()- cannot create pins for video grabber");
    return false;
  }
  m_nWidth = width;
  m_nHeight = height;
  if (!BuildCompressedPreview(grabberOut.pin)) return false;
  m_nFrameRate = fps;
  m_pOwner->SaveVideoFormat(m_nHeight, m_nWidth, m_nFrameRate);
  return true;
}

bool CWebcamCapture::RenderIntoPiPMixer(IBaseFilter* pDecoder, int width, int height, int fps,
                                        IBaseFilter** ppMixer) {
  *ppMixer = nullptr;
  if (m_pPiPEngine == nullptr) return true;
  // The mixer's library stays with this graph and is freed after it, like every library it loaded.
  auto load = [this](REFCLSID clsid, const std::string& fileName, IBaseFilter** ppFilter) {
    return CreateObjectFromPath(clsid, fileName, nullptr, ppFilter);
  };
  FilterRef mixer;
  mixer.filter = m_pPiPEngine->CreatePiPInstance(m_pGraph, width, height, fps, load);
  if (mixer.filter == nullptr) return true;  // the engine said why: the webcam goes on without the inset
  HRESULT hr = m_pCaptureBuilder->RenderStream(nullptr, &MEDIATYPE_Video, pDecoder, nullptr, mixer.filter);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG()- RenderStream(pInsetmix) error 0x%x", hr);
    return false;
  }
  IInsetmix* pInsetmix = nullptr;
  hr = mixer.filter->QueryInterface(IID_IInsetmix, reinterpret_cast<void**>(&pInsetmix));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG()- pInsetmix->QueryInterface(IID_IInsetmix) error 0x%x", hr);
    return false;
  }
  const int bitCount = pInsetmix->GetBitCount();
  pInsetmix->Release();
  if (bitCount == 24) {
    m_pGrabber->SetCallback(FrameSinkRGB24, m_pOwner->Feed());
    m_pGrabber->SetRGB32(FALSE);
  } else if (bitCount == 32) {
    m_pGrabber->SetCallback(FrameSinkRGB32, m_pOwner->Feed());
    m_pGrabber->SetRGB32(TRUE);
  } else {
    ShowErrorPattern("{C}::BuildWebcamVideoGraphMJPEG()-  error unknown rgb type");
    return false;
  }
  *ppMixer = std::exchange(mixer.filter, nullptr);
  return true;
}

bool CWebcamCapture::BuildCompressedPreview(IPin* pGrabberOut) {
  // The shared preview chain, reporting under this builder's name and with its own wording of two steps.
  CCaptureTexts texts("CWebcamCapture", "BuildWebcamVideoGraphMJPEG");
  texts.Override(CaptureText::RenderingMode,
                 "CWebCamCaptureHandler::{B}()- pConfig->SetRenderingMode(VMRMode_Windowless)error 0x%x");
  texts.Override(CaptureText::ConverterConnect, "{C}::{B}()- Connect(pGrabberOutPin) error 0x%x");
  texts.Override(CaptureText::RendererConnect, " {C}::{B}()- RenderStream(m_pVmr) error 0x%x");
  std::swap(m_texts, texts);
  const bool built = BuildPreviewChain(pGrabberOut, u"Video Mixing Renderer (Orn)");
  std::swap(m_texts, texts);
  return built;
}
