#include "ornvis/engine/PiPEngineVideoClip.h"

#include <cstring>

#include "include/OrnDecoderSettings.h"
#include "ornvis/engine/DecoderSettings.h"
#include "ornvis/engine/PiPEngine.h"
#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphPins.h"
#include "platform/dshow/AmMediaType.h"
#include "platform/dshow/FormatRecords.h"
#include "platform/dshow/GraphRef.h"
#include "platform/dshow/MediaGuids.h"

namespace {
// Where the bitmap size lies in the two video-information headers.
constexpr size_t kVihWidthAt = 52, kVihHeightAt = 56;
constexpr size_t kVih2WidthAt = 76, kVih2HeightAt = 80;

bool ReadSize(const AM_MEDIA_TYPE& mt, size_t widthAt, size_t heightAt, LONG* width, LONG* height) {
  if (mt.pbFormat == nullptr || mt.cbFormat < heightAt + sizeof(LONG)) return false;
  std::memcpy(width, mt.pbFormat + widthAt, sizeof(LONG));
  std::memcpy(height, mt.pbFormat + heightAt, sizeof(LONG));
  return true;
}

// The first media type of the pin whose major type is audio (1) or video (2); 0 for neither, -1 when the
// types cannot be listed.
int PinKind(IPin* pin) {
  IEnumMediaTypes* pEnum = nullptr;
  if (FAILED(pin->EnumMediaTypes(&pEnum)) || pEnum == nullptr) return -1;
  int kind = 0;
  AM_MEDIA_TYPE* pmt = nullptr;
  while (kind == 0 && pEnum->Next(1, &pmt, nullptr) == S_OK && pmt != nullptr) {
    if (pmt->majortype == MEDIATYPE_Audio) kind = 1;
    if (pmt->majortype == MEDIATYPE_Video) kind = 2;
    DeleteMediaType(pmt);
    pmt = nullptr;
  }
  pEnum->Release();
  return kind;
}
}  // namespace

bool ClipFrameSize(const AM_MEDIA_TYPE& mt, int* width, int* height) {
  LONG w = 0, h = 0;
  if (!ReadSize(mt, kVihWidthAt, kVihHeightAt, &w, &h)) return false;
  if (w == 0 || h == 0) {
    w = h = 0;
    if (!ReadSize(mt, kVih2WidthAt, kVih2HeightAt, &w, &h)) return false;
  }
  if (h < 0) h = -h;  // a top-down picture is as tall as a bottom-up one
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

CPiPEngineVideoClip::CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path)
    : CPiPEngineVideoClip(owner, path, CCaptureTexts("CPiPEngineVideoClip", "BuildVideoClipGraph"), MixerTarget()) {}

CPiPEngineVideoClip::CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path, CCaptureTexts texts,
                                         FrameTarget target)
    : CCaptureGraph(owner, std::move(texts), Reporting::ErrorBox), m_target(target) {
  m_nWidth = 0;
  m_nHeight = 0;
  m_bReady = BuildVideoClipGraph(path);
}

CPiPEngineVideoClip::~CPiPEngineVideoClip() { SafeRelease(m_pMediaEvent); }

CPiPEngineVideoClip::FrameTarget CPiPEngineVideoClip::MixerTarget() {
  FrameTarget target;
  target.mixer = g_pInsetmix;
  if (target.mixer != nullptr) {
    // The context is asked first, as the mixer hands both out together.
    target.context = target.mixer->GetCallbackContext();
    target.callback = target.mixer->GetCallback();
  }
  return target;
}

bool CPiPEngineVideoClip::BuildVideoClipGraph(const std::string& path) {
  if (path.empty()) {
    ShowErrorPattern("{C}::{B}() - No video file");
    return false;
  }
  if (m_target.callback == nullptr || !SetUpGraph(true)) return false;
  if (!AddSplitter(path)) return false;
  IPin* pAudio = nullptr;
  IPin* pVideo = nullptr;
  if (!ClassifySplitterPins(&pAudio, &pVideo)) return false;
  // The clip's sound is not wanted: it ends in a null renderer so that the splitter never waits for it.
  if (pAudio != nullptr &&
      !AddNullRenderer(u"Null Audio(by Orn.)", pAudio, "{C}::{B}() - CoCreateInstance(CLSID_NullRenderer) err 0x%x",
                       "{C}::{B}() - AddFilter(pAudioNullRenderer) err 0x%x",
                       "{C}::{B}() - GetInPin(pAudioNullRenderer) err 0x%x",
                       "{C}::{B}() - Connect(pOutPinAudioOrnSplitter) err 0x%x")) {
    return false;
  }
  CGraphRef<IBaseFilter> decoder;
  if (!AddDecoder(pVideo, decoder.put())) return false;
  static const GrabberTexts kTexts = {"{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter) err 0x%x",
                                      "{C}::{B}() - QueryInterface(IID_IOrnFramecatch) err 0x%x",
                                      "{C}::{B}() - AddFilter(pFramecatch) - err 0x%x"};
  if (!CreateGrabber(u"Video Grabber", kTexts)) return false;
  if (!ConfigFramecatch(GetInPin(decoder.get()))) return false;
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  GetGrabberPins(&pGrabberIn, &pGrabberOut);
  if (pGrabberIn == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get input pin for Video grabber");
    return false;
  }
  if (pGrabberOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get output pin for Video grabber");
    return false;
  }
  HRESULT hr = m_pGraph->Connect(GetOutPin(decoder.get()), pGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Connect(pOutPinOrnVideoDecoder) err 0x%x", hr);
    return false;
  }
  return AddNullRenderer(m_target.videoRendererName, pGrabberOut, "{C}::{B}() - CoCreateInstance(CLSID_NullRenderer) err 0x%x",
                         "{C}::{B}() - AddFilter(pVideoNullRenderer) err 0x%x",
                         "{C}::{B}() - GetInPin(pVideoNullRenderer) err 0x%x",
                         "{C}::{B}() - Connect(pOutPinFramecatch) err 0x%x");
}

bool CPiPEngineVideoClip::AddSplitter(const std::string& path) {
  // A missing library is told by CreateObjectFromPath itself.
  if (FAILED(CreateObjectFromPath(CLSID_OrnSplitterSourceFilter, "OrnSplitter.ax", nullptr, &m_pSource)) ||
      m_pSource == nullptr) {
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(m_pSource, u"OrnSplitter");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - AddFilter(pOrnSplitter) - err 0x%x.", hr);
    return false;
  }
  CGraphRef<IFileSourceFilter> source;
  hr = m_pSource->QueryInterface(IID_IFileSourceFilter, source.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - QueryInterface(IID_IFileSourceFilter) - err 0x%x.", hr);
    return false;
  }
  std::u16string widePath = Utf8ToUtf16(path);
  hr = source->Load(widePath.c_str(), nullptr);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Load(strFileName) - err 0x%x.", hr);
    return false;
  }
  return true;
}

bool CPiPEngineVideoClip::ClassifySplitterPins(IPin** ppAudio, IPin** ppVideo) {
  // A later pin of a kind replaces an earlier one: the last video stream feeds the inset.
  for (const CGraphRef<IPin>& pin : FilterPins(m_pSource, PINDIR_OUTPUT)) {
    const int kind = PinKind(pin.get());
    if (kind < 0) {
      ShowErrorPattern("{C}::{B}() -  pPin->EnumMediaTypes(&pEnumMediaTypes) err 0x%x.", E_FAIL);
      return false;
    }
    if (kind == 1) *ppAudio = pin.get();
    if (kind == 2) *ppVideo = pin.get();
  }
  if (*ppVideo == nullptr) {
    ShowErrorPattern("{C}::{B}() -  error - No  output video pin for splitter");
    return false;
  }
  return true;
}

bool CPiPEngineVideoClip::AddNullRenderer(const char16_t* name, IPin* pFrom, const char* createText,
                                          const char* addText, const char* pinText, const char* connectText) {
  CGraphRef<IBaseFilter> renderer;
  HRESULT hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern(createText, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(renderer.get(), name);
  if (FAILED(hr)) {
    ShowErrorPattern(addText, hr);
    return false;
  }
  IPin* pIn = GetInPin(renderer.get());
  if (pIn == nullptr) {
    ShowErrorPattern(pinText, E_FAIL);
    return false;
  }
  hr = m_pGraph->Connect(pFrom, pIn);
  if (FAILED(hr)) {
    ShowErrorPattern(connectText, hr);
    return false;
  }
  return true;
}

bool CPiPEngineVideoClip::AddDecoder(IPin* pVideo, IBaseFilter** ppDecoder) {
  if (FAILED(CreateObjectFromPath(CLSID_OrnVideoDecoder, kOrnVideoDecoderFile, nullptr, ppDecoder)) ||
      *ppDecoder == nullptr) {
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(*ppDecoder, u"OrnVideoDecoder");
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - AddFilter(pOrnVideoDecoder) - err 0x%x", hr);
    return false;
  }
  CGraphRef<IOrnVideoSettings> settings;
  hr = (*ppDecoder)->QueryInterface(IID_IOrnVideoSettings, settings.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - QueryInterface(IID_IOrnVideoSettings) - err 0x%x", hr);
    return false;
  }
  if (m_target.decoderSettings) ApplyVideoDecoderSettings(settings.get(), VideoDecoderCaller::PiPClip);
  IPin* pIn = GetInPin(*ppDecoder);
  if (pIn == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get input pin for video decoder");
    return false;
  }
  if (GetOutPin(*ppDecoder) == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get output pin for video decoder");
    return false;
  }
  hr = m_pGraph->Connect(pVideo, pIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Connect(pOutPinVideoOrnSplitter) err 0x%x", hr);
    return false;
  }
  return true;
}

bool CPiPEngineVideoClip::ConfigFramecatch(IPin* pDecoderIn) {
  m_pGrabber->SetCallback(m_target.callback, m_target.context);
  m_pGrabber->SetRGB32(TRUE);
  AM_MEDIA_TYPE mt{};
  HRESULT hr = pDecoderIn != nullptr ? pDecoderIn->ConnectionMediaType(&mt) : E_POINTER;
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigFramecatch() - >ConnectionMediaType(&mt) err 0x%x.", hr);
    return false;
  }
  int width = 0, height = 0;
  const bool known = ClipFrameSize(mt, &width, &height);
  FreeMediaType(mt);
  if (!known) {
    ShowErrorPattern("{C}::ConfigFramecatch() - cannot get resolutions for grabber.");
    return false;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_pGrabber->SetInputSize(width, height);
  m_pGrabber->SetOutputSize(width, height);
  if (m_target.mixer != nullptr) m_target.mixer->SetSourceSize(width, height);
  m_pGrabber->SetTimeOffset(0);
  return true;
}

bool CPiPEngineVideoClip::Pause() {
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) {
    m_pMediaControl->Stop();
    hr = m_pMediaControl->Pause();
  }
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::Pause()- error 0x%x.", hr);
    return false;
  }
  m_nState = kPaused;
  return true;
}

HRESULT CPiPEngineVideoClip::CheckMediaEventExInterface(HWND window, UINT msg) {
  if (m_pMediaEvent != nullptr) return S_OK;
  if (m_pGraph == nullptr) return E_POINTER;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent));
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::CheckMediaEventExInterface()-  QueryInterface(IID_IMediaEventEx) error 0x%x.", hr);
    return hr;
  }
  hr = m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(window), static_cast<LONG>(msg), 0);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::CheckMediaEventExInterface() - SetNotifyWindow() error 0x%x.", hr);
    SafeRelease(m_pMediaEvent);
  }
  return hr;
}

bool CPiPEngineVideoClip::CheckVideoEnd() {
  if (m_pMediaEvent == nullptr) return false;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (m_pMediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    m_pMediaEvent->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) return true;
    if (code == EC_USERABORT) {
      if (m_pOwner != nullptr) m_pOwner->Log("Abort on PiP Video clip event.");
      return true;
    }
  }
  return false;
}
