/*
 * Builds and watches the part of a playback graph that leads from a clip file to decoded frames.
 * The steps depend on each other: AddSplitter loads the file into m_pSource, ClassifySplitterPins
 * picks from that filter's outputs, AddVideoDecoder connects the video pin, and ConfigFramecatch
 * reads the type of that connection to size the grabber. The format block is read by byte offset
 * with its length tested first, as its contents follow the file. Once CheckMediaEventExInterface
 * has registered a window, CheckVideoEnd drains the graph's events. Most steps show their own
 * message and return false, so a caller can simply stop.
 */
#include "ornvis/engine/ClipGraph.h"

#include <cstring>

#include "include/OrnDecoderSettings.h"
#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPins.h"

namespace {
// Where the bitmap size lies in the two video-information headers.
constexpr size_t kVihWidthAt = 52, kVihHeightAt = 56;
constexpr size_t kVih2WidthAt = 76, kVih2HeightAt = 80;
// Where the frame time lies: the four video layouts begin alike.
constexpr size_t kAvgTimePerFrameAt = 40;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// The height lies behind the width in both headers, so one length test covers both reads: 60 bytes
// for the first header, 84 for the second. On false the outputs are untouched.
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
  // Types of other kinds are passed over until the first audio or video one, so a pin that lists
  // both counts as whichever comes first.
  while (kind == 0 && pEnum->Next(1, &pmt, nullptr) == S_OK && pmt != nullptr) {
    if (pmt->majortype == MEDIATYPE_Audio) kind = 1;
    if (pmt->majortype == MEDIATYPE_Video) kind = 2;
    // The enumerator allocates every type it hands out, and the caller has to free it, format
    // block included.
    DeleteMediaType(pmt);
    pmt = nullptr;
  }
  pEnum->Release();
  return kind;
}
}  // namespace

// Goes by the contents and not by formattype. In a VIDEOINFOHEADER2 byte 52 holds the
// copy-protection flags, and when these are 0 the zero "width" sends the read on to bytes 76 and
// 80. The outputs are written just on success.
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

// The fraction is dropped: 400000 gives 25, 333667 gives 29, and anything above 10000000 gives 0.
// The largest result, 10000000 for a time of 1, still fits an int.
int FrameRateFromFrameTime(REFERENCE_TIME avgTimePerFrame) {
  if (avgTimePerFrame <= 0) return 0;
  return static_cast<int>(kUnitsPerSecond / avgTimePerFrame);
}

// The layout is tested first because in another kind of block byte 40 could be anything; then 48
// bytes must be present.
int ClipFrameRate(const AM_MEDIA_TYPE& mt) {
  const bool videoLayout = mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo ||
                           mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video;
  if (!videoLayout || mt.pbFormat == nullptr || mt.cbFormat < kAvgTimePerFrameAt + sizeof(REFERENCE_TIME)) return 0;
  REFERENCE_TIME avgTimePerFrame = 0;
  std::memcpy(&avgTimePerFrame, mt.pbFormat + kAvgTimePerFrameAt, sizeof avgTimePerFrame);
  return FrameRateFromFrameTime(avgTimePerFrame);
}

CClipGraph::CClipGraph(ICaptureOwner* owner, CCaptureTexts texts, std::string abortLine)
    : CCaptureGraph(owner, std::move(texts), Reporting::ErrorBox), m_abortLine(std::move(abortLine)) {
  m_nWidth = 0;
  m_nHeight = 0;
}

// This body runs before the base destructor, so the event interface is given up while the
// CCaptureGraph part still exists.
CClipGraph::~CClipGraph() { SafeRelease(m_pMediaEvent); }

void CClipGraph::KeepSplitterLoaded() {
  // The splitter brings the media libraries, which keep process-wide state they set up once and never free
  // (their start-up, network and TLS allocations). Unloading them with every clip would lose that state and
  // set it up again with the next clip, so the splitter stays loaded from the first clip to the program's end.
  static const HMODULE resident = LoadLibrary("OrnSplitter.ax");
  (void)resident;
}

// The path is UTF-8 and is widened for Load. A failure after the filter was created leaves it in
// m_pSource; nothing is released here.
bool CClipGraph::AddSplitter(const std::string& path) {
  // A missing library is told by CreateObjectFromPath itself.
  if (FAILED(CreateObjectFromPath(CLSID_OrnSplitterSourceFilter, "OrnSplitter.ax", nullptr, &m_pSource)) ||
      m_pSource == nullptr) {
    return false;
  }
  // Called after the library has proved loadable: the static handle is set a single time, so a
  // failed first load would not be tried again.
  KeepSplitterLoaded();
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

// Both pointers must be null on entry, since they are written just when a pin of their kind turns
// up and the video one is tested at the end. With outputs video A, audio, video B, *ppVideo ends
// as B. Pins of neither kind are skipped.
bool CClipGraph::ClassifySplitterPins(IPin** ppAudio, IPin** ppVideo) {
  // A later pin of a kind replaces an earlier one: the last video stream is the one shown.
  for (const CGraphRef<IPin>& pin : FilterPins(m_pSource, PINDIR_OUTPUT)) {
    const int kind = PinKind(pin.get());
    if (kind < 0) {
      // PinKind reports a bare -1, so the message carries a general E_FAIL.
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

// Applies the caller's settings before the pins are connected. After a late failure *ppDecoder
// stays set, so the caller still has the filter to deal with.
bool CClipGraph::AddVideoDecoder(IPin* pVideo, VideoDecoderCaller caller, IBaseFilter** ppDecoder) {
  if (FAILED(CreateObjectFromPath(CLSID_OrnVideoDecoder, kOrnVideoDecoderFile, nullptr, ppDecoder)) ||
      *ppDecoder == nullptr) {
    return false;
  }
  HRESULT hr = m_pGraph->AddFilter(*ppDecoder, kOrnVideoDecoderName);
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
  ApplyVideoDecoderSettings(settings.get(), caller);
  IPin* pIn = GetInPin(*ppDecoder);
  if (pIn == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get input pin for video decoder");
    return false;
  }
  // The output pin is not used here; testing it now reports an unusable decoder before anything is
  // connected to it.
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

// The decoder's input must already be connected, or there is no connection type to read.
// m_pGrabber must exist too, as it is used without a test.
bool CClipGraph::ConfigFramecatch(IPin* pDecoderIn, GrabberFrameCallback callback, void* context, int timeOffset) {
  m_pGrabber->SetCallback(callback, context);
  m_pGrabber->SetRGB32(TRUE);
  AM_MEDIA_TYPE mt{};
  HRESULT hr = pDecoderIn != nullptr ? pDecoderIn->ConnectionMediaType(&mt) : E_POINTER;
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigFramecatch() - >ConnectionMediaType(&mt) err 0x%x.", hr);
    return false;
  }
  int width = 0, height = 0;
  // Size and rate are both taken before FreeMediaType, which releases the block they are read
  // from; there is no return in between.
  const bool known = ClipFrameSize(mt, &width, &height);
  const int frameRate = ClipFrameRate(mt);
  FreeMediaType(mt);
  if (!known) {
    ShowErrorPattern("{C}::ConfigFramecatch() - cannot get resolutions for grabber.");
    return false;
  }
  // Set once the size is known, so a failed call keeps the former values. An unknown rate is
  // stored as 0 and does not fail the setup.
  m_nWidth = width;
  m_nHeight = height;
  m_nFrameRate = frameRate;
  m_pGrabber->SetInputSize(width, height);
  m_pGrabber->SetOutputSize(width, height);
  m_pGrabber->SetTimeOffset(timeOffset);
  return true;
}

// The input is tested first and ends the call, so when both pins are missing just the input's
// message appears.
bool CClipGraph::GrabberPinsOrSay(IPin** ppIn, IPin** ppOut) {
  GetGrabberPins(ppIn, ppOut);
  if (*ppIn == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get input pin for Video grabber");
    return false;
  }
  if (*ppOut == nullptr) {
    ShowErrorPattern("{C}::{B}() - Cannot get output pin for Video grabber");
    return false;
  }
  return true;
}

bool CClipGraph::Pause() {
  PauseSecondSource();
  HRESULT hr = CheckMediaControlInterface();
  if (SUCCEEDED(hr)) {
    // The graph keeps its position across the stop: the pause holds the picture where the clip stood.
    m_pMediaControl->Stop();
    // The result of Stop is ignored and this one decides. Pause may answer S_FALSE while the
    // change is still under way, which counts as success here.
    hr = m_pMediaControl->Pause();
  }
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::Pause()- error 0x%x.", hr);
    return false;
  }
  m_nState = kPaused;
  return true;
}

// Once registered, a further call returns S_OK without looking at its arguments, so another window
// or message has no effect.
HRESULT CClipGraph::CheckMediaEventExInterface(HWND window, UINT msg) {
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
    // Keeping the pointer would make the next call report S_OK although no window was registered.
    SafeRelease(m_pMediaEvent);
  }
  return hr;
}

// One posted message may stand for several events, so the queue is read until it is empty or the
// end is found. The timeout of 0 keeps GetEvent from waiting on the UI thread.
bool CClipGraph::CheckVideoEnd() {
  if (m_pMediaEvent == nullptr) return false;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (m_pMediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    // Freed before the code is tested, so the early returns leave no parameters behind; code is a
    // local copy and stays valid.
    m_pMediaEvent->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) return true;
    if (code == EC_USERABORT) {
      // The owner may be absent; the abort still counts as the end of the clip.
      if (m_pOwner != nullptr) m_pOwner->Log(m_abortLine);
      return true;
    }
  }
  return false;
}
