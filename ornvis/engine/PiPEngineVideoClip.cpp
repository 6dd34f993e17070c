/*
 * Plays one clip file through a graph that hands decoded frames to a callback instead of a window.
 * The public constructor takes that callback from the mixer in g_pInsetmix, so the mixer has to
 * exist first; the protected one accepts another target. The whole build happens during
 * construction, and its result stays in m_bReady. It works outward from the splitter: the sound
 * branch is closed, then decoder, grabber and null renderer are joined in turn, and the first step
 * that fails ends the build.
 */
#include "ornvis/engine/PiPEngineVideoClip.h"

#include "ornvis/engine/PiPEngine.h"
#include "platform/dshow/core/GraphRef.h"

CPiPEngineVideoClip::CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path)
    : CPiPEngineVideoClip(owner, path, CCaptureTexts("CPiPEngineVideoClip", "BuildVideoClipGraph"), MixerTarget()) {}

// m_target is filled in the initialiser list because the build in the body reads it for the
// callback, the mixer and the renderer's name.
CPiPEngineVideoClip::CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path, CCaptureTexts texts,
                                         FrameTarget target)
    : CClipGraph(owner, std::move(texts), "Abort on PiP Video clip event."), m_target(target) {
  m_bReady = BuildVideoClipGraph(path);
}

// Without a mixer the callback stays null, and BuildVideoClipGraph turns that into false before it
// sets up a graph.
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
  static const NullRendererTexts kAudioTexts = {"{C}::{B}() - CoCreateInstance(CLSID_NullRenderer) err 0x%x",
                                                "{C}::{B}() - AddFilter(pAudioNullRenderer) err 0x%x",
                                                "{C}::{B}() - GetInPin(pAudioNullRenderer) err 0x%x",
                                                "{C}::{B}() - Connect(pOutPinAudioOrnSplitter) err 0x%x"};
  // A clip without sound leaves pAudio null and skips this step; that is no error.
  if (pAudio != nullptr && !AddNullRenderer(u"Null Audio(by Orn.)", pAudio, kAudioTexts)) return false;
  CGraphRef<IBaseFilter> decoder;
  // The dialog's preview leaves the decoder its own settings.
  const VideoDecoderCaller caller =
      m_target.decoderSettings ? VideoDecoderCaller::PiPClip : VideoDecoderCaller::ClipPreview;
  if (!AddVideoDecoder(pVideo, caller, decoder.put())) return false;
  static const GrabberTexts kTexts = {"{C}::{B}() - CoCreateInstance(CLSID_OrnFramecatchFilter) err 0x%x",
                                      "{C}::{B}() - QueryInterface(IID_IOrnFramecatch) err 0x%x",
                                      "{C}::{B}() - AddFilter(pFramecatch) - err 0x%x"};
  if (!CreateGrabber(u"Video Grabber", kTexts)) return false;
  if (!ConfigFramecatch(GetInPin(decoder.get()), m_target.callback, m_target.context, 0)) return false;
  // The mixer learns the clip's size while the grabber is still unconnected, so no frame can reach
  // the callback before it.
  if (m_target.mixer != nullptr) m_target.mixer->SetSourceSize(m_nWidth, m_nHeight);
  IPin* pGrabberIn = nullptr;
  IPin* pGrabberOut = nullptr;
  if (!GrabberPinsOrSay(&pGrabberIn, &pGrabberOut)) return false;
  // Connect may put converters between the two pins, so the decoder's output need not match the
  // grabber's input directly.
  HRESULT hr = m_pGraph->Connect(GetOutPin(decoder.get()), pGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::{B}() - Connect(pOutPinOrnVideoDecoder) err 0x%x", hr);
    return false;
  }
  static const NullRendererTexts kVideoTexts = {"{C}::{B}() - CoCreateInstance(CLSID_NullRenderer) err 0x%x",
                                                "{C}::{B}() - AddFilter(pVideoNullRenderer) err 0x%x",
                                                "{C}::{B}() - GetInPin(pVideoNullRenderer) err 0x%x",
                                                "{C}::{B}() - Connect(pOutPinFramecatch) err 0x%x"};
  return AddNullRenderer(m_target.videoRendererName, pGrabberOut, kVideoTexts);
}
