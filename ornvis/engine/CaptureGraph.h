#pragma once
// CCaptureGraph: the building blocks every capture class of the program carries (graph set-up, the
// running-object-table entry, device lookup by name, loading a filter library by file name, pins, run,
// pause and stop, teardown, stream configuration, the preview chain, the banner and digital-zoom
// forwarding), written once and parameterised by the class's texts. A capture class derives from it and
// adds its own builder.
//
// Messages go the way the class reports: video classes show an error box or write the log through their
// owner; the recording sources keep an error flag and text instead, which their owner reads.
//
// Everything runs on the UI thread; nothing here takes a lock.
#include <string>
#include <vector>

#include "include/Framecatch.h"
#include "ornvis/engine/CaptureOwner.h"
#include "ornvis/engine/CaptureTexts.h"
#include "ornvis/engine/MessageText.h"
#include "platform/base/ModuleLoader.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/VmrInterfaces.h"

class CCaptureGraph {
 public:
  enum class Reporting { ErrorBox, ErrorText };
  static constexpr int kStopped = 0;
  static constexpr int kPaused = 1;
  static constexpr int kRunning = 2;

  CCaptureGraph(ICaptureOwner* owner, CCaptureTexts texts, Reporting reporting);
  virtual ~CCaptureGraph();
  CCaptureGraph(const CCaptureGraph&) = delete;
  CCaptureGraph& operator=(const CCaptureGraph&) = delete;

  // Graph set-up: a filter graph (and, for video classes, a capture graph builder bound to it) registered
  // in the running-object table; a graph left from an earlier build is emptied and reused.
  bool SetUpGraph(bool withCaptureBuilder);
  HRESULT AddToRot(IUnknown* pUnkGraph, DWORD* pdwRegister);

  // Device lookup by FriendlyName, Description or DevicePath (exact, with case) in a device category.
  HRESULT FindDevice(REFGUID category, IBaseFilter** ppFilter, const std::string& name);
  HRESULT FindWebCam(IBaseFilter** ppFilter, const std::string& name);
  HRESULT FindAudioFilter(IBaseFilter** ppFilter, const std::string& name);
  // Loads the library by its bare file name ("Feedgate.ax") and creates clsid's filter through its class
  // factory. The module stays loaded until the graph is gone; *phModule (may be NULL) receives its handle.
  HRESULT CreateObjectFromPath(REFCLSID clsid, const std::string& fileName, HMODULE* phModule,
                               IBaseFilter** ppFilter);
  // First pin of a direction (0 input, 1 output), with a reference; E_FAIL when there is none.
  static HRESULT GetPin(IBaseFilter* pFilter, int direction, IPin** ppPin);
  // The same without the reference: the caller takes its own.
  static IPin* GetInPin(IBaseFilter* pFilter);
  static IPin* GetOutPin(IBaseFilter* pFilter);

  HRESULT CheckMediaControlInterface();
  bool PlayVideo();
  bool Play();
  bool Pause();
  HRESULT StopVideo();
  HRESULT ReleaseGraph();

  HRESULT CheckAMStreamConfigInterfaceVideo();
  HRESULT SetVideoResolutionCore(const VIDEOINFOHEADER* pFormat, const GUID& subtype);
  bool SetFrameRate(int fps);
  // The capability closest to width x height (WebcamResolutions' distance), set through
  // SetVideoResolutionCore. A capability that cannot be read keeps its place and is never chosen, unless
  // reading it set the error flag (recording sources), which ends the walk.
  void SetClosestResolution(int width, int height);

  // The preview chain after the grabber's output: colour converter, windowless renderer in the owner's
  // preview window, letterbox rule, layout, destination rectangle.
  bool BuildPreviewChain(IPin* pGrabberOut, const char16_t* rendererName);
  bool SettVideoPosition(const RECT& destination);
  bool RepaintVideo(HWND hwnd);
  // The banner, cx*cy pixels of blue, green, red, top row first, centred at the top of the preview.
  bool AddAd(const BYTE* picture, SIZE size, const RECT& client);
  bool RemoveAD();
  bool Zoom(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y);

  // Recording sources: the error flag and text.
  bool HasError() const { return m_bError; }
  const std::string& ErrorText() const { return m_strError; }
  void SetErrorText(const std::string& text) { m_strError = text; }

  int State() const { return m_nState; }
  const CCaptureTexts& Texts() const { return m_texts; }

 protected:
  // A message with the class's texts: an error box (with the code) or a log line; for the recording
  // sources both become the error text.
  void ShowError(CaptureText id, HRESULT code = 0, const std::vector<MessageArg>& extra = {});
  void LogText(CaptureText id, HRESULT code = 0, const std::vector<MessageArg>& extra = {});
  // The same for a message only this class gives ("{C}" and "{B}" are filled in as in the shared texts).
  void ShowErrorPattern(const std::string& pattern, HRESULT code = 0, const std::vector<MessageArg>& extra = {});
  void LogPattern(const std::string& pattern, HRESULT code = 0, const std::vector<MessageArg>& extra = {});
  void ReportText(const std::string& text);
  static constexpr int kVideoCapabilitySize = 128;  // VIDEO_STREAM_CONFIG_CAPS
  // The format of capability i of the capture pin (the caller deletes it); false when it cannot be read,
  // after the class's CapabilityRead text.
  bool ReadCapability(int i, AM_MEDIA_TYPE** ppmt);
  // What Play and Pause do first with an inset's second source; nothing without one.
  virtual void PlaySecondSource() {}
  virtual void PauseSecondSource() {}
  virtual void ReleaseSecondSource() {}

  ICaptureOwner* m_pOwner;
  CCaptureTexts m_texts;
  Reporting m_reporting;
  bool m_bError = false;
  std::string m_strError;

  int m_nState = kStopped;
  DWORD m_dwRegister = 0;
  bool m_bRotRegistered = false;
  int m_nWidth = 640;
  int m_nHeight = 480;
  int m_nFrameRate = 25;
  IGraphBuilder* m_pGraph = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  ICaptureGraphBuilder2* m_pCaptureBuilder = nullptr;
  IBaseFilter* m_pSource = nullptr;
  IAMStreamConfig* m_pAMStreamConfig = nullptr;
  IVMRWindowlessControl9* m_pWindowlessControl = nullptr;
  IFramecatch* m_pGrabber = nullptr;
  IBaseFilter* m_pRenderer = nullptr;
  std::vector<HMODULE> m_modules;  // loaded for this graph, freed after it

 private:
  void FreeModules();
  std::string Compose(const std::string& text, HRESULT code, const std::vector<MessageArg>& extra) const;
  void Deliver(bool box, const std::string& text);
};

// Frees a media type's format block (task memory) and clears its size, pointer and pUnk.
void ReleaseMediaTypeFormat(AM_MEDIA_TYPE* pmt);
