/*
 * Shows a second picture, from a webcam or a video clip, as an inset in the main graph's frames.
 * Connect puts the mixer filter between the main source and the grabber, while CreatePiPInstance
 * only adds it to the graph and hands it back unconnected. Both build the second source after the
 * mixer's interface is known, then set the inset and the rate, and start the second source last.
 * The mixer interface and the second source are globals, so there is one inset at a time however
 * many CPiPEngine objects exist. A failed build is rolled back through Undo.
 */
#include "ornvis/engine/PiPEngine.h"

#include <algorithm>

#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/MessageText.h"
#include "ornvis/engine/PiPEngineVideoClip.h"
#include "ornvis/engine/PiPEngineWebcam.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"

// g_pInsetmix holds a reference of its own, taken by QueryInterface; the two engine pointers own
// their objects. ReleasePiPInstance gives up all of them.
IInsetmix* g_pInsetmix = nullptr;
CPiPEngineWebcam* g_pPiPEngineWebcam = nullptr;
CPiPEngineVideoClip* g_pPiPEngineVideoClip = nullptr;

namespace {
constexpr int kFallbackFrameRate = 25;
constexpr int kLowestMixerRate = 5;  // the mixer keeps fps / 5 frames: at least one

std::string Format(const std::string& pattern, const std::vector<MessageArg>& args) {
  return FormatMessageText(pattern, args);
}
}  // namespace

// Each edge is clamped by itself, so the inset is cut and not moved: (600, 400)-(800, 600) in a
// 640x480 frame becomes (600, 400)-(640, 480), and (700, 0)-(800, 100) is left with no width, both
// sides being 640. The size check comes first because std::clamp needs its lower bound not to
// exceed its upper one.
RECT ClampInsetToFrame(const RECT& inset, int frameWidth, int frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0) return RECT{0, 0, 0, 0};
  RECT r{std::clamp<LONG>(inset.left, 0, frameWidth), std::clamp<LONG>(inset.top, 0, frameHeight),
         std::clamp<LONG>(inset.right, 0, frameWidth), std::clamp<LONG>(inset.bottom, 0, frameHeight)};
  if (IsEmptyInset(r)) return RECT{0, 0, 0, 0};
  return r;
}

// An unknown rate is replaced before the lower limit applies: 0 gives 25, 3 gives 5 and 30 stays
// 30.
int MixerFrameRate(int mainFps) {
  if (mainFps <= 0) mainFps = kFallbackFrameRate;
  return std::max(mainFps, kLowestMixerRate);
}

CPiPEngine::CPiPEngine(ICaptureOwner* owner, RECT frame, RECT preview, int typeMode, std::string source,
                       int interpolation, HWND eventWindow)
    : m_pOwner(owner),
      m_typeMode(typeMode),
      m_strSource(std::move(source)),
      m_rcFrame(frame),
      m_rcPreview(preview),
      m_nResize(interpolation),
      m_hEventWindow(eventWindow) {}

void CPiPEngine::SetInterpolation(int code) {
  // Kept even while there is no mixer; AddMixerWithSecondSource passes it to the next one.
  m_nResize = code;
  // The mixer reads the code with every second frame.
  if (g_pInsetmix != nullptr) g_pInsetmix->SetInterpolation(code);
}

void CPiPEngine::ShowError(const std::string& text) {
  if (m_pOwner != nullptr) m_pOwner->ShowError(text, 0, true);
}

void CPiPEngine::Log(const std::string& text) {
  if (m_pOwner != nullptr) m_pOwner->Log(text);
}

// Ends the current inset whichever object built it. Every pointer is cleared, so a second call
// does nothing. The mixer filter itself stays in the main graph; taking it out is left to Undo.
void CPiPEngine::ReleasePiPInstance() {
  if (g_pInsetmix != nullptr) {
    g_pInsetmix->Release();
    g_pInsetmix = nullptr;
  }
  delete g_pPiPEngineWebcam;
  g_pPiPEngineWebcam = nullptr;
  delete g_pPiPEngineVideoClip;
  g_pPiPEngineVideoClip = nullptr;
}

// pMixer must still be held by the caller, since the reference in g_pInsetmix is gone by the time
// the filter is removed.
void CPiPEngine::Undo(IGraphBuilder* pGraph, IBaseFilter* pMixer) {
  ReleasePiPInstance();
  if (pMixer != nullptr) pGraph->RemoveFilter(pMixer);
}

HRESULT CPiPEngine::Connect(IGraphBuilder* pGraph, IPin* pSourceOut, IPin* pGrabberIn, IFramecatch* pGrabber,
                            int mainFps, const FilterLoader& load) {
  // pGrabber is not checked here because only a 32-bit mixer format makes use of it.
  if (pGraph == nullptr || pSourceOut == nullptr || pGrabberIn == nullptr) return E_POINTER;
  switch (m_typeMode) {
    case kWebcam:
      return ConnectSecondSource(pGraph, pSourceOut, pGrabberIn, pGrabber, mainFps, load,
                                 "CPiPEngine::ConnectPiPWebcam() - ");
    case kVideoClip:
      return ConnectSecondSource(pGraph, pSourceOut, pGrabberIn, pGrabber, mainFps, load,
                                 "CPiPEngine::ConnectPiPVideoClip() - ");
    default:
      return E_FAIL;
  }
}

// The global is set before Ready() is asked, so a source that failed to build is still there for
// the caller's Undo to delete.
bool CPiPEngine::CreateSecondSource() {
  if (m_typeMode == kWebcam) {
    g_pPiPEngineWebcam = new CPiPEngineWebcam(m_pOwner, m_strSource);
    return g_pPiPEngineWebcam->Ready();
  }
  g_pPiPEngineVideoClip = new CPiPEngineVideoClip(m_pOwner, m_strSource);
  return g_pPiPEngineVideoClip->Ready();
}

bool CPiPEngine::PlaySecondSource() {
  Log("PiP source: " + m_strSource);
  if (m_typeMode == kWebcam) return g_pPiPEngineWebcam != nullptr && g_pPiPEngineWebcam->PlayVideo();
  // A clip must be playing before its events are set up. The result stays true even if
  // StartVideoClipControl then drops the clip.
  if (g_pPiPEngineVideoClip == nullptr || !g_pPiPEngineVideoClip->PlayVideo()) return false;
  StartVideoClipControl();
  return true;
}

// Reads the size and rate agreed on for the mixer's input. A negative biHeight marks a top-down
// picture, so only its sign is dropped. AvgTimePerFrame counts units of 100 ns: 400000 gives 25
// frames a second, 333333 gives 30, and 0 leaves the rate unknown as 0.
bool CPiPEngine::ConnectedFrame(IPin* pMixerIn, int* width, int* height, int* fps) {
  AM_MEDIA_TYPE mt{};
  if (FAILED(pMixerIn->ConnectionMediaType(&mt))) return false;
  bool known = false;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat != nullptr) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    *width = vih->bmiHeader.biWidth;
    *height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    *fps = vih->AvgTimePerFrame > 0 ? static_cast<int>(10000000 / vih->AvgTimePerFrame) : 0;
    known = *width > 0 && *height > 0;
  }
  // The record is on the stack, so only what it points to is freed, whether or not the format was
  // understood.
  FreeMediaType(mt);
  return known;
}

// On success the mixer is in the graph, *pMixer holds a reference, and g_pInsetmix and the second
// source are set. On failure neither the filter nor the globals are left behind. The previous
// inset is ended first in either case, as the globals have room for one.
HRESULT CPiPEngine::AddMixerWithSecondSource(IGraphBuilder* pGraph, const FilterLoader& load,
                                             const std::string& prefix, CGraphRef<IBaseFilter>* pMixer) {
  ReleasePiPInstance();
  CGraphRef<IBaseFilter>& mixer = *pMixer;
  HRESULT hr = load(CLSID_OrnInsetmixFilter, "Insetmix.ax", mixer.put());
  // A loader that reports success without giving a filter counts as a failure too.
  if (FAILED(hr) || !mixer) return FAILED(hr) ? hr : E_FAIL;
  hr = pGraph->AddFilter(mixer.get(), u"Insetmix");
  if (FAILED(hr)) {
    ShowError(Format(prefix + "pGraphVideo->AddFilter(pInsetmix) - error 0x%X", {static_cast<long long>(hr)}));
    // No Undo is needed yet: the graph did not take the filter and the globals are still empty.
    return hr;
  }
  hr = mixer->QueryInterface(IID_IInsetmix, reinterpret_cast<void**>(&g_pInsetmix));
  if (FAILED(hr)) {
    ShowError(Format(prefix + "pInsetmix->QueryInterface(IID_IInsetmix) error 0x%X", {static_cast<long long>(hr)}));
    Undo(pGraph, mixer.get());
    return hr;
  }
  g_pInsetmix->SetInterpolation(m_nResize);
  // The second source takes the mixer's callback while it builds: it says itself why it failed.
  if (!CreateSecondSource()) {
    Undo(pGraph, mixer.get());
    return E_FAIL;
  }
  return S_OK;
}

RECT CPiPEngine::InsetInFrame(int width, int height, const std::string& prefix) {
  // A rectangle made for another size, or damaged, is cut to the main frame, and an inset with nothing
  // left of it is no inset at all.
  const RECT inset = ClampInsetToFrame(m_rcFrame, width, height);
  if (IsEmptyInset(inset)) {
    ShowError(Format(prefix + "the inset (%d, %d)-(%d, %d) lies outside the %dx%d frame; PiP is not shown.",
                     {static_cast<long long>(m_rcFrame.left), static_cast<long long>(m_rcFrame.top),
                      static_cast<long long>(m_rcFrame.right), static_cast<long long>(m_rcFrame.bottom),
                      static_cast<long long>(width), static_cast<long long>(height)}));
  }
  return inset;
}

// The caller owns the reference returned and has to connect the mixer's pins. A null result from
// the checks ahead of AddMixerWithSecondSource leaves an inset that is already running alone;
// after that point the old one has ended.
IBaseFilter* CPiPEngine::CreatePiPInstance(IGraphBuilder* pGraph, int frameWidth, int frameHeight, int mainFps,
                                           const FilterLoader& load) {
  std::string prefix;
  switch (m_typeMode) {
    case kWebcam: prefix = "CPiPEngine::CreatePiPInstanceWebcam() - "; break;
    case kVideoClip: prefix = "CPiPEngine::CreatePiPInstanceVideoClip() - "; break;
    default:
      ShowError(Format("Incorrect PiP call in CreatePiPInstance(), m_typeMode = %i", {static_cast<long long>(m_typeMode)}));
      return nullptr;
  }
  if (pGraph == nullptr) return nullptr;
  // The frame is known before anything is built here: a rectangle with nothing inside it opens no webcam.
  const RECT inset = InsetInFrame(frameWidth, frameHeight, prefix);
  if (IsEmptyInset(inset)) return nullptr;
  CGraphRef<IBaseFilter> mixer;
  if (FAILED(AddMixerWithSecondSource(pGraph, load, prefix, &mixer))) return nullptr;
  g_pInsetmix->SetInsetRect(inset);
  g_pInsetmix->SetFrameRate(MixerFrameRate(mainFps));
  // Started only now, so that the mixer has its rectangle and rate before the second source runs.
  if (!PlaySecondSource()) {
    Undo(pGraph, mixer.get());
    return nullptr;
  }
  // Gives the reference to the caller instead of dropping it when the holder goes.
  return mixer.detach();
}

// Works from the source towards the grabber, and each failure takes back the connections made so
// far before Undo removes the mixer. The caller thus finds both of its pins free and can connect
// them directly.
HRESULT CPiPEngine::ConnectSecondSource(IGraphBuilder* pGraph, IPin* pSourceOut, IPin* pGrabberIn,
                                        IFramecatch* pGrabber, int mainFps, const FilterLoader& load,
                                        const std::string& prefix) {
  CGraphRef<IBaseFilter> mixer;
  HRESULT hr = AddMixerWithSecondSource(pGraph, load, prefix, &mixer);
  if (FAILED(hr)) return hr;
  IPin* pMixerIn = CCaptureGraph::GetInPin(mixer.get());
  IPin* pMixerOut = CCaptureGraph::GetOutPin(mixer.get());
  if (pMixerIn == nullptr || pMixerOut == nullptr) {
    ShowError(prefix + "Cannot get the pins for Insetmix");
    Undo(pGraph, mixer.get());
    return E_FAIL;
  }
  // This connection has to come first: the frame size, the rate and the bit count used below are
  // read from it.
  hr = pGraph->Connect(pSourceOut, pMixerIn);
  if (FAILED(hr)) {
    // The caller tries its other way of connecting on this code: not worth a box.
    const std::string text = Format(prefix + "pGraphVideo->Connect(pIPinOut) error 0x%X", {static_cast<long long>(hr)});
    if (hr == VFW_E_CANNOT_CONNECT) Log(text); else ShowError(text);
    Undo(pGraph, mixer.get());
    return hr;
  }
  // Only now is the main frame known.
  int width = 0, height = 0, fps = 0;
  // The result can be ignored: without a usable format a dimension stays 0, which makes the inset
  // empty, and InsetInFrame reports it.
  ConnectedFrame(pMixerIn, &width, &height, &fps);
  const RECT inset = InsetInFrame(width, height, prefix);
  if (IsEmptyInset(inset)) {
    // Disconnect frees only the pin it is given, so both ends of a connection need their own call.
    pGraph->Disconnect(pSourceOut);
    pGraph->Disconnect(pMixerIn);
    Undo(pGraph, mixer.get());
    return E_FAIL;
  }
  g_pInsetmix->SetInsetRect(inset);
  // The connected format's rate wins over mainFps; with neither known, MixerFrameRate falls back
  // to 25.
  g_pInsetmix->SetFrameRate(MixerFrameRate(fps > 0 ? fps : mainFps));
  // With 24 bits the grabber keeps the callback it came with.
  switch (g_pInsetmix->GetBitCount()) {
    case 24:
      break;
    case 32:
      if (pGrabber != nullptr) {
        // The sink and the pixel format are switched before the mixer's output is connected to the
        // grabber, so no 32-bit frame reaches the callback set earlier.
        pGrabber->SetCallback(FrameSinkRGB32, m_pOwner != nullptr ? m_pOwner->Feed() : nullptr);
        pGrabber->SetRGB32(TRUE);
      } else {
        ShowError(prefix + "error: undefined support intrface");
      }
      break;
    default:
      ShowError(prefix + "error: undefined media format");
      pGraph->Disconnect(pSourceOut);
      pGraph->Disconnect(pMixerIn);
      Undo(pGraph, mixer.get());
      return E_FAIL;
  }
  hr = pGraph->Connect(pMixerOut, pGrabberIn);
  if (FAILED(hr)) {
    const std::string text =
        Format(prefix + "pGraphVideo->Connect(pOutPinInsetmix) error 0x%X", {static_cast<long long>(hr)});
    if (hr == VFW_E_CANNOT_CONNECT) Log(text); else ShowError(text);
    pGraph->Disconnect(pSourceOut);
    pGraph->Disconnect(pMixerIn);
    Undo(pGraph, mixer.get());
    return hr;
  }
  // Comes last, when the main chain is complete, so a failure here has both connections to undo,
  // four pins in all.
  if (!PlaySecondSource()) {
    // The main source goes on without the inset: the caller connects it straight through.
    for (IPin* pin : {pSourceOut, pMixerIn, pMixerOut, pGrabberIn}) pGraph->Disconnect(pin);
    Undo(pGraph, mixer.get());
    return E_FAIL;
  }
  return hr;
}

// Serves the clip as well as the webcam, by m_typeMode. It gives false when the source was not
// built, or when a clip was dropped because its events could not be set up.
bool CPiPEngine::PausePiPWebcam() {
  if (m_typeMode == kWebcam) {
    if (g_pPiPEngineWebcam == nullptr) {
      Log("CPiPEngine::PausePiPWebcam() - not init the second Webcam source");
      return false;
    }
    return g_pPiPEngineWebcam->Pause();
  }
  if (m_typeMode == kVideoClip) {
    if (g_pPiPEngineVideoClip == nullptr) {
      Log("CPiPEngine::PausePiPVideoClip - not init the second Video source");
      return false;
    }
    return g_pPiPEngineVideoClip->Pause();
  }
  return false;
}

// Counterpart of PausePiPWebcam with the same checks. It calls the source's Play(), while a newly
// built source is started with PlayVideo().
bool CPiPEngine::PlayPiPWebcam() {
  if (m_typeMode == kWebcam) {
    if (g_pPiPEngineWebcam == nullptr) {
      Log("CPiPEngine::PlayPiPWebcam  - not init the second Webcam source");
      return false;
    }
    return g_pPiPEngineWebcam->Play();
  }
  if (m_typeMode == kVideoClip) {
    if (g_pPiPEngineVideoClip == nullptr) {
      Log("CPiPEngine::PlayPiPVideoClip - not init the second Video source");
      return false;
    }
    return g_pPiPEngineVideoClip->Play();
  }
  return false;
}

// May delete the clip, so g_pPiPEngineVideoClip has to be checked again after this call. Each new
// clip object needs the call, which is why CheckPiPVideoEnd repeats it.
void CPiPEngine::StartVideoClipControl() {
  if (g_pPiPEngineVideoClip == nullptr) {
    ShowError("Untimely PiP Video clip call in StartVideoClipControl.");
    return;
  }
  if (FAILED(g_pPiPEngineVideoClip->CheckMediaEventExInterface(m_hEventWindow, kPiPClipGraphEventMessage))) {
    // Without events there is no loop; the mixer keeps showing the clip's last image.
    delete g_pPiPEngineVideoClip;
    g_pPiPEngineVideoClip = nullptr;
  }
}

// Gives 0 while the clip plays and after it was started again, 1 when there is no clip or the new
// one cannot be built or started. The loop does not rewind: the finished graph is deleted and
// another is built from the same m_strSource.
int CPiPEngine::CheckPiPVideoEnd() {
  if (g_pPiPEngineVideoClip == nullptr) {
    ShowError("Untimely PiP Video clip call in CheckPiPVideoEnd.");
    return 1;
  }
  if (!g_pPiPEngineVideoClip->CheckVideoEnd()) return 0;
  // The mixer stays in the main graph and takes the new graph's frames through g_pInsetmix.
  delete g_pPiPEngineVideoClip;
  g_pPiPEngineVideoClip = new CPiPEngineVideoClip(m_pOwner, m_strSource);
  if (!g_pPiPEngineVideoClip->Ready()) {
    // Gives up the mixer interface as well, so later calls find no inset to work on.
    ReleasePiPInstance();
    return 1;
  }
  if (!g_pPiPEngineVideoClip->PlayVideo()) return 1;
  StartVideoClipControl();
  return 0;
}
