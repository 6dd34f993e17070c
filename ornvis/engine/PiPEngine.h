#pragma once
// CPiPEngine: picture in picture. While it is on, the main window owns one engine and hands it to every
// capture graph it builds; the graph asks it to splice the mixer "Insetmix" between its source and its
// frame-tap grabber (Connect). The engine configures the mixer, builds and runs the second source (a second
// webcam or a looping video clip) whose frames reach the mixer's callback on the second graph's streaming
// thread, and connects the pins. The grabber then sees the composed picture, so the preview, the virtual
// camera, recording and broadcasting all carry the inset.
//
// At most one mixer and one second source exist in the process: they live in the module-wide pointers
// below, not in the engine, and every capture graph built with an engine releases them when it goes
// (ReleasePiPInstance). Everything here runs on the UI thread.
#include <functional>
#include <string>

#include "include/Framecatch.h"
#include "include/Insetmix.h"
#include "ornvis/engine/CaptureOwner.h"
#include "platform/base/ModuleLoader.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CPiPEngineWebcam;
class CPiPEngineVideoClip;

// The main window's message for the second clip graph's events (its WM_PIP_CLIP_GRAPH_EVENT).
inline constexpr UINT kPiPClipGraphEventMessage = WM_APP + 4;

// The mixer of the current main graph (one reference) and the live second source; null when absent.
// Touched on the UI thread only.
extern IInsetmix* g_pInsetmix;
extern CPiPEngineWebcam* g_pPiPEngineWebcam;
extern CPiPEngineVideoClip* g_pPiPEngineVideoClip;

// The inset cut to a frame of frameWidth x frameHeight (top measured from the top of the picture). A
// rectangle made for another frame size, read from a damaged settings file, or left empty or inverted by
// the overlay comes out inside the frame, or empty when nothing of it lies there.
RECT ClampInsetToFrame(const RECT& inset, int frameWidth, int frameHeight);
inline bool IsEmptyInset(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The mixer keeps fps / 5 second frames waiting; a rate below 5 would keep none and the inset would never
// show. The main graph's own rate counts, never a stored one (0 after a clip of unknown rate).
int MixerFrameRate(int mainFps);

class CPiPEngine {
 public:
  static constexpr int kWebcam = 0;
  static constexpr int kVideoClip = 1;

  // frame: the inset in frame pixels; preview: the same in preview-window pixels (kept, not read);
  // typeMode kWebcam or kVideoClip; source: the webcam's name or the clip's path; interpolation: the
  // mixer's resize code; eventWindow: where the second clip's end is posted (kPiPClipGraphEventMessage).
  CPiPEngine(ICaptureOwner* owner, RECT frame, RECT preview, int typeMode, std::string source, int interpolation,
             HWND eventWindow);
  CPiPEngine(const CPiPEngine&) = delete;
  CPiPEngine& operator=(const CPiPEngine&) = delete;

  // How the calling graph loads a filter library by file name and creates the filter. The library stays
  // with the calling graph and is freed after it: the mixer's code must outlive the mixer in that graph,
  // which the engine may not (turning picture in picture off deletes the engine first).
  using FilterLoader = std::function<HRESULT(REFCLSID clsid, const std::string& fileName, IBaseFilter** ppFilter)>;

  // Splices the mixer between pSourceOut and pGrabberIn (both unconnected) and starts the second source.
  // A failure leaves the graph as it was (no mixer, no second source, pins unconnected): the caller then
  // connects straight through. mainFps: the main graph's rate when the connection does not carry one.
  HRESULT Connect(IGraphBuilder* pGraph, IPin* pSourceOut, IPin* pGrabberIn, IFramecatch* pGrabber, int mainFps,
                  const FilterLoader& load);

  // The same without any pin work, for a main graph that connects the mixer itself (the webcam's
  // compressed-format path): the mixer is added to pGraph with the second source built and running, and
  // returned with one reference for the caller; null after a failure, which leaves the graph as it was.
  // frameWidth x frameHeight: the main frame the mixer will be given, to which the inset is cut.
  IBaseFilter* CreatePiPInstance(IGraphBuilder* pGraph, int frameWidth, int frameHeight, int mainFps,
                                 const FilterLoader& load);

  // Releases the mixer interface first, then deletes the second sources (their graphs stop): the mixer's
  // intake callback is never called on a mixer that is gone.
  static void ReleasePiPInstance();

  // Pause and play the second source with the main one; false without it.
  bool PausePiPWebcam();
  bool PlayPiPWebcam();
  // On every kPiPClipGraphEventMessage: at the end of the second clip it is rebuilt and played again.
  // 0 when handled (or nothing to do), 1 when the clip is gone or could not be restarted.
  int CheckPiPVideoEnd();
  // Registers the event window with the clip graph; a refusal ends the loop (the inset keeps its last image).
  void StartVideoClipControl();

  // The resize code of the inset, for the mixer that runs now and those built later (a change in the
  // settings reaches the inset at once, as it reaches the main picture).
  void SetInterpolation(int code);

  int TypeMode() const { return m_typeMode; }
  const std::string& Source() const { return m_strSource; }
  RECT FrameRect() const { return m_rcFrame; }
  RECT PreviewRect() const { return m_rcPreview; }

 private:
  // Both second sources take the same road; only the prefix of the messages and the source differ.
  HRESULT ConnectSecondSource(IGraphBuilder* pGraph, IPin* pSourceOut, IPin* pGrabberIn, IFramecatch* pGrabber,
                              int mainFps, const FilterLoader& load, const std::string& prefix);
  // Loads the mixer, adds it to pGraph, takes its interface into g_pInsetmix and builds the second source
  // (not yet running). A failure says why and leaves nothing behind.
  HRESULT AddMixerWithSecondSource(IGraphBuilder* pGraph, const FilterLoader& load, const std::string& prefix,
                                   CGraphRef<IBaseFilter>* pMixer);
  // The inset cut to the main frame; empty (and said) when nothing of it lies there.
  RECT InsetInFrame(int width, int height, const std::string& prefix);
  // Takes the mixer out again after a failed step: second source and interface first, then the filter.
  static void Undo(IGraphBuilder* pGraph, IBaseFilter* pMixer);
  bool CreateSecondSource();
  bool PlaySecondSource();
  // The main frame's size and rate as the source's output connected to the mixer.
  static bool ConnectedFrame(IPin* pMixerIn, int* width, int* height, int* fps);
  void ShowError(const std::string& text);
  void Log(const std::string& text);

  ICaptureOwner* m_pOwner;
  int m_typeMode;
  std::string m_strSource;
  RECT m_rcFrame;
  RECT m_rcPreview;
  int m_nResize;
  HWND m_hEventWindow;
};
