#include "ornvis/engine/VideoClipCapture.h"

#include <utility>

#include "include/OrnDecoderSettings.h"
#include "ornvis/engine/CameraFeed.h"
#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {
// The splitter's group of audio streams (video is 0, subtitles 2).
constexpr DWORD kAudioGroup = 1;
// Nothing is added to the frames' times in the grabber. A second added there would make the preview show
// every frame a second late, behind the clip's sound on the virtual audio device, and hold the camera's
// frames for that second after every start, seek and loop: the renderer waits for each frame's time and
// the grabber's streaming thread waits with it.
constexpr int kGrabberTimeOffset = 0;

// The clip graph words its messages its own way; logs and support scripts search for these texts, odd
// spellings included.
CCaptureTexts VideoClipTexts() {
  CCaptureTexts texts("CVideoClipCapture", "BuildVideoClipGraph");
  const std::pair<CaptureText, const char*> own[] = {
      {CaptureText::GraphCreate, "{C}::{B}() - CoCreateInstance(CLSID_FilterGraph) - err 0x%x."},
      {CaptureText::BuilderCreate, "{C}::{B}() - CoCreateInstance(CLSID_CaptureGraphBuilder2) - err 0x%x."},
      {CaptureText::RotTable, "{C}::AddToRot() - GetRunningObjectTable() - err = 0x%x."},
      // A backslash and the letter n, as the program has always written it.
      {CaptureText::RotRegister, "pROT->Register() failed: 0x%08X.\\n"},
      {CaptureText::MediaControl,
       "{C}::CheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%x."},
      {CaptureText::Play, "{C}::Play()- error 0x%x."},
      // The converter's texts name the webcam graph's builder.
      {CaptureText::ConverterCreate, "{C}::BuildWebcamVideoGraph()- CoCreateInstance(CLSID_ColorConverter)error 0x%x"},
      {CaptureText::ConverterAdd, "{C}::BuildWebcamVideoGraph()- AddFilter(pConverter) error 0x%x"},
      {CaptureText::ConverterPins, "{C}::BuildWebcamVideoGraph()- cannot create pins for Color Converter"},
      {CaptureText::ConverterConnect, "{C}::BuildWebcamVideoGraph()- Connect(pOutPinFramecatch) error 0x%x"},
      {CaptureText::RendererCreate, "{C}::{B}() - CoCreateInstance(CLSID_VideoMixingRenderer9) - err 0x%x"},
      {CaptureText::RendererAdd, "{C}::{B}() - AddFilter(pVmr) err 0x%x"},
      {CaptureText::RendererConfig, "{C}::{B}() - QueryInterface(IID_IVMRFilterConfig9) err 0x%x"},
      {CaptureText::RenderingMode, "{C}::{B}() - SetRenderingMode(VMRMode_Windowless) err 0x%x"},
      {CaptureText::WindowlessControl, "{C}::{B}() - QueryInterface(IID_IVMRWindowlessControl9() err 0x%x."},
      {CaptureText::ClippingWindow, "{C}::{B}() - SetVideoClippingWindow(hwndVideo) err 0x%x."},
      {CaptureText::RendererConnect, "{C}::{B}() - Connect(pOutPinFramecatch) err 0x%x."},
      {CaptureText::VideoPosition, "{C}::{B}() - SetVideoPosition(NULL), err 0x%x."},
      {CaptureText::PositionRefused,
       "{C}::SettVideoPosition()- m_pIVMRWindowlessControl->RepaintVideo(hwnd)error 0x%x"},
      {CaptureText::DevEnumCreate,
       "{C}::FindOrnvisAudioRenderer() - CoCreateInstance(CLSID_SystemDeviceEnum) err 0x%x."},
      // A backslash and the letter t, not a tab.
      {CaptureText::CategoryEnum,
       "{C}::FindOrnvisAudioRenderer() - CreateClassEnumerator(\\tCLSID_AudioRendererCategory) err 0x%x."},
  };
  for (const auto& [id, pattern] : own) texts.Override(id, pattern);
  return texts;
}

// The virtual audio device's plain renderer: a name holds "Ornvis" and none "DirectSound" (case counts),
// so that an entry of the device meant for another sound interface is never taken.
bool IsOrnvisAudioRenderer(const CCaptureGraph::DeviceNames& device) {
  const std::string* names[] = {&device.friendlyName, &device.description, &device.devicePath};
  bool ornvis = false;
  for (const std::string* name : names) {
    if (name->find("DirectSound") != std::string::npos) return false;
    ornvis = ornvis || name->find("Ornvis") != std::string::npos;
  }
  return ornvis;
}
}  // namespace

CVideoClipCapture::CVideoClipCapture(ICaptureOwner* owner, const std::string& path, HWND /*hwnd*/,
                                     CPiPEngine* pPiPEngine, int audioTrack)
    : CClipGraph(owner, VideoClipTexts(), "Abort on Video clip event.") {
  // The preview window is the owner's (PreviewWindow); the argument is kept for the callers' sake.
  m_pPiPEngine = pPiPEngine;
  m_bReady = BuildVideoClipGraph(path, audioTrack);
}

CVideoClipCapture::~CVideoClipCapture() { SafeRelease(m_pMediaSeeking); }

bool CVideoClipCapture::BuildVideoClipGraph(const std::string& path, int audioTrack) {
  if (path.empty()) {
    ShowErrorPattern("{C}::{B}() - No video file");
    return false;
  }
  if (!SetUpGraph(true) || !AddSplitter(path)) return false;
  IPin* pAudio = nullptr;
  IPin* pVideo = nullptr;
  if (!ClassifySplitterPins(&pAudio, &pVideo)) return false;
  if (pAudio != nullptr && !BuildAudioBranch(pAudio, audioTrack)) return false;
  CGraphRef<IBaseFilter> decoder;
  if (!AddVideoDecoder(pVideo, VideoDecoderCaller::ClipGraph, decoder.put())) return false;
  static const GrabberTexts kGrabberTexts = {
      "{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter)(video) - err 0x%x",
      "{C}::{B}() - QueryInterface(IID_IOrnFramecatch)(video) - err 0x%x",
      "{C}::{B}() - AddFilter(pFramecatch) - err 0x%x"};
  if (!CreateGrabber(u"Video Grabber", kGrabberTexts)) return false;
  // The grabber hands 32-bit frames to the camera feed, with the owner's feed as the sink's context.
  if (!ConfigFramecatch(GetInPin(decoder.get()), FrameSinkRGB32, m_pOwner->Feed(), kGrabberTimeOffset)) {
    return false;
  }
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  if (!GrabberPinsOrSay(&pGrabberIn, &pGrabberOut)) return false;
  HRESULT hr = ConnectSourceToGrabber(GetOutPin(decoder.get()), pGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Connect(pOutPinOrnVideoDecoder) - err 0x%x", hr);
    return false;
  }
  return BuildPreviewChain(pGrabberOut, u"Video Mixing Renderer (Orn)");
}

bool CVideoClipCapture::BuildAudioBranch(IPin* pAudio, int audioTrack) {
  if (audioTrack == -1) audioTrack = FillAudioTracs();
  if (audioTrack >= 0) EnableAudioTrack(audioTrack);
  if (ConnectAudioDriver(pAudio)) return true;
  // Without the virtual audio device the clip plays on, silently: its sound must flow somewhere, or the
  // splitter would wait for it.
  static const NullRendererTexts kTexts = {"{C}::{B}() - CoCreateInstance(CLSID_NullRenderer) err 0x%x",
                                           "{C}::{B}() - AddFilter(pAudioNullRenderer) err 0x%x",
                                           "{C}::{B}() - GetInPin(pAudioNullRenderer) err 0x%x",
                                           "{C}::{B}() - Connect(pOutPinAudioOrnSplitter) err 0x%x"};
  return AddNullRenderer(u"Null Audio(by Orn.)", pAudio, kTexts);
}

int CVideoClipCapture::FillAudioTracs() {
  if (m_pSource == nullptr || m_pOwner == nullptr) {
    LogPattern("{C}::FillAudioTracs() - Error - must be input parameters");
    return -1;
  }
  CGraphRef<IAMStreamSelect> select;
  HRESULT hr = m_pSource->QueryInterface(IID_IAMStreamSelect, select.put_void());
  if (FAILED(hr)) {
    LogPattern("{C}::FillAudioTracs() -pSplitter->QueryInterface(&pStreamSelect) error 0x%x", hr);
    return -1;
  }
  DWORD streams = 0;
  hr = select->Count(&streams);
  if (FAILED(hr)) {
    LogPattern("{C}::FillAudioTracs() -pStreamSelect->Count(&dwStreams) error 0x%x", hr);
    return -1;
  }
  m_vAudioTracks.clear();
  for (DWORD i = 0; i < streams; ++i) {
    DWORD flags = 0, group = 0;
    WCHAR* name = nullptr;
    hr = select->Info(static_cast<LONG>(i), nullptr, &flags, nullptr, &group, &name, nullptr, nullptr);
    // The name is the caller's task memory, whatever the stream turns out to be.
    const std::string text = name != nullptr ? Utf16ToUtf8(name) : std::string();
    CoTaskMemFree(name);
    if (hr == S_OK && group == kAudioGroup) m_vAudioTracks.push_back({text, static_cast<int>(i)});
  }
  // The splitter numbers the video streams first: the first listed track is not stream 0.
  return m_vAudioTracks.empty() ? -1 : m_vAudioTracks.front().streamIndex;
}

void CVideoClipCapture::EnableAudioTrack(int audioTrack) {
  CGraphRef<IAMStreamSelect> select;
  HRESULT hr = m_pSource->QueryInterface(IID_IAMStreamSelect, select.put_void());
  if (FAILED(hr)) {
    LogPattern("{C}::{B}() -pSplitter->QueryInterface(&pStreamSelect) error 0x%x", hr);
    return;
  }
  hr = select->Enable(audioTrack, AMSTREAMSELECTENABLE_ENABLE);
  if (FAILED(hr)) LogPattern("{C}::{B}() -pStreamSelect->Enable() error 0x%x", hr);
}

bool CVideoClipCapture::ConnectAudioDriver(IPin* pAudio) {
  if (pAudio == nullptr) return false;
  // A missing library is told by CreateObjectFromPath itself.
  CGraphRef<IBaseFilter> decoder;
  if (FAILED(CreateObjectFromPath(CLSID_OrnAudioDecoder, kOrnAudioDecoderFile, nullptr, decoder.put())) || !decoder) {
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(decoder.get(), kOrnAudioDecoderName);
  if (FAILED(hr)) {
    LogPattern("{C}:::ConnectAudioDriver() - AddFilter(pOrnAudioDecoder) error 0x%x.", hr);
    return false;
  }
  CGraphRef<IOrnAudioSettings> settings;
  hr = decoder->QueryInterface(IID_IOrnAudioSettings, settings.put_void());
  if (FAILED(hr)) {
    LogPattern("{C}:::ConnectAudioDriver() - >QueryInterface(IID_IOrnAudioSettings) error 0x%x.", hr);
  } else if (FAILED(hr = ApplyAudioDecoderSettings(settings.get()))) {
    LogPattern("{C}:::ConnectAudioDriver() - pIOrnAudioSettings->SetBitstreamConfig(bsCodec) error 0x%x.", hr);
  }
  IPin* pIn = GetInPin(decoder.get());
  bool connected = false;
  CGraphRef<IBaseFilter> renderer;
  if (pIn == nullptr) {
    LogPattern("{C}:::ConnectAudioDriver() - Cannot get input pin for Audio decoder.");
  } else if (GetOutPin(decoder.get()) == nullptr) {
    LogPattern("{C}:::ConnectAudioDriver() - Cannot get output pin for Audio decoder.");
  } else if (FAILED(hr = m_pGraph->Connect(pAudio, pIn))) {
    LogPattern("{C}::ConnectAudioDriver() - Connect(pOutPinSplitter)  err 0x%x.", hr);
  } else {
    connected = ConnectAudioRenderer(decoder.get(), renderer.put());
  }
  if (connected) return true;
  // The audio pin must be free again for the null renderer.
  RemoveFromGraph(renderer.get());
  RemoveFromGraph(decoder.get());
  return false;
}

bool CVideoClipCapture::ConnectAudioRenderer(IBaseFilter* pDecoder, IBaseFilter** ppRenderer) {
  if (FAILED(FindOrnvisAudioRenderer(ppRenderer)) || *ppRenderer == nullptr) {
    LogPattern("{C}::ConnectAudioDriver() - no renderer of the Ornvis audio device; the clip plays without sound.");
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(*ppRenderer, u"Ornvis Audio Clip Renderer");
  if (FAILED(hr)) {
    LogPattern("{C}::ConnectAudioDriver() - AddFilter(pOrnvisAudioRenderer)  err 0x%x.", hr);
    return false;
  }
  IPin* pIn = GetInPin(*ppRenderer);
  if (pIn == nullptr) {
    LogPattern("{C}::ConnectAudioDriver() cannot get input pin Ornvis Audio driver.");
    return false;
  }
  hr = m_pGraph->Connect(GetOutPin(pDecoder), pIn);
  if (FAILED(hr)) {
    LogPattern("{C}::ConnectAudioDriver() - Connect(pOutPinOrnAudioDecoder)  err 0x%x.", hr);
    return false;
  }
  return true;
}

void CVideoClipCapture::RemoveFromGraph(IBaseFilter* pFilter) {
  // A filter that never joined the graph answers VFW_E_NOT_IN_GRAPH; nothing is left to undo then.
  if (pFilter != nullptr) m_pGraph->RemoveFilter(pFilter);
}

HRESULT CVideoClipCapture::FindOrnvisAudioRenderer(IBaseFilter** ppFilter) {
  *ppFilter = nullptr;
  // The lookup's own failures go to the log only: without the device the clip still plays.
  const Reporting reporting = std::exchange(m_reporting, Reporting::Log);
  HRESULT hr = FindDevice(CLSID_AudioRendererCategory, ppFilter, IsOrnvisAudioRenderer);
  m_reporting = reporting;
  // An empty category is no failure to the lookup, but nothing was found all the same.
  if (SUCCEEDED(hr) && *ppFilter == nullptr) hr = E_FAIL;
  return hr;
}

bool CVideoClipCapture::FillResolutionList() {
  m_vResolutions = {{m_nWidth, m_nHeight}};
  return true;
}

HRESULT CVideoClipCapture::CheckMediaEventExInterface(HWND window) {
  if (m_pGraph == nullptr) {
    LogPattern("{C}::CheckMediaEventExInterface()-  abnormal start.");
    return E_FAIL;
  }
  return CClipGraph::CheckMediaEventExInterface(window, kClipGraphEventMessage);
}

HRESULT CVideoClipCapture::CheckMediaSeekingInterface() {
  if (m_pMediaSeeking != nullptr) return S_OK;
  if (m_pGraph == nullptr) return E_POINTER;
  HRESULT hr = m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking));
  if (FAILED(hr)) {
    LogPattern("{C}::CheckMediaSeekingInterface() - QueryInterface(IID_IMediaSeeking) err 0x%x.", hr);
    return hr;
  }
  hr = m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) {
    LogPattern("{C}::CheckMediaSeekingInterface() - SetTimeFormat(&TIME_FORMAT_MEDIA_TIME) err 0x%x.", hr);
    // Asked again next time: positions in another unit would mean nothing to the caller.
    SafeRelease(m_pMediaSeeking);
  }
  return hr;
}

bool CVideoClipCapture::GetVideoPosition(LONGLONG* position) {
  if (position == nullptr || FAILED(CheckMediaSeekingInterface())) return false;
  HRESULT hr = m_pMediaSeeking->GetCurrentPosition(position);
  if (FAILED(hr)) {
    LogPattern("{C}::GetVideoPosition() - GetCurrentPosition() err 0x%x.", hr);
    return false;
  }
  return true;
}

bool CVideoClipCapture::GetVideoDuration(LONGLONG* duration) {
  if (duration == nullptr || FAILED(CheckMediaSeekingInterface())) return false;
  HRESULT hr = m_pMediaSeeking->GetDuration(duration);
  if (FAILED(hr)) {
    LogPattern("{C}::GetVideoDuration() - GetDuration() err 0x%x.", hr);
    return false;
  }
  return true;
}

bool CVideoClipCapture::SetVideoPosition(LONGLONG position) {
  if (FAILED(CheckMediaSeekingInterface())) return false;
  HRESULT hr =
      m_pMediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (FAILED(hr)) {
    LogPattern("{C}::SetVideoPosition() - SetPositions() err 0x%x.", hr);
    return false;
  }
  return true;
}
