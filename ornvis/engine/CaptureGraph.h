#pragma once
// CCaptureGraph: the building blocks every capture class of the program carries (graph set-up, the
// running-object-table entry, device lookup by name, loading a filter library by file name, pins, run,
// pause and stop, teardown, stream configuration, the preview chain, the banner and digital-zoom
// forwarding), written once and parameterised by the class's texts. A capture class derives from it and
// adds its own builder.
//
// Messages go the way the class reports: video classes show an error box or write the log through their
// owner; the recording sources keep an error flag and text instead, which their owner reads; the listening
// graph writes every message to the log, and only a refused running-object-table entry also shows a box.
//
// Everything runs on the UI thread; nothing here takes a lock.
#include <functional>
#include <string>
#include <vector>

#include "include/Framecatch.h"
#include "ornvis/engine/CaptureOwner.h"
#include "ornvis/engine/CaptureTexts.h"
#include "ornvis/engine/MessageText.h"
#include "ornvis/engine/WebcamResolutions.h"
#include "platform/base/ModuleLoader.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CPiPEngine;

class CCaptureGraph {
 public:
  enum class Reporting { ErrorBox, ErrorText, Log };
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
  // The names a listed device goes by ("" for a missing one).
  struct DeviceNames {
    std::string friendlyName;
    std::string description;
    std::string devicePath;
  };
  // The same walk for a rule of the caller's: the first device (with a property bag) that `matches` is bound.
  HRESULT FindDevice(REFGUID category, IBaseFilter** ppFilter, const std::function<bool(const DeviceNames&)>& matches);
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

  // The build's result: false when the constructor could not build the graph, or its first run failed
  // (the owner deletes the object then).
  bool Ready() const { return m_bReady; }
  // The sizes the source offers, for the owner's resolution list (FillResolutionList writes them).
  virtual bool FillResolutionList() { return !m_vResolutions.empty(); }
  const std::vector<Resolution>& Resolutions() const { return m_vResolutions; }

  HRESULT CheckMediaControlInterface();
  // The first run; a failure clears the ready flag.
  bool PlayVideo();
  // Resume and pause (the toolkit's Play stops the graph first). The owner calls them through this class.
  virtual bool Play();
  virtual bool Pause();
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
  // Digital zoom at a point of the preview; a paused picture is let through once so that it shows.
  virtual bool Zoom(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y);

  // The texts of a null renderer's steps, in the class's words ("{C}" and "{B}" filled in). pin: when the
  // renderer shows no input pin; null reports that as a failed connect.
  struct NullRendererTexts {
    const char* create;
    const char* add;
    const char* pin;
    const char* connect;
  };

  // Recording sources: the error flag and text.
  bool HasError() const { return m_bError; }
  const std::string& ErrorText() const { return m_strError; }
  void SetErrorText(const std::string& text) { m_strError = text; }

  int State() const { return m_nState; }
  // The frame tap after the source (null before the build): the window pans the zoomed picture and spares
  // the preview's copy through it.
  IFramecatch* Grabber() const { return m_pGrabber; }
  // Picture in picture was turned off while this graph runs on: the engine is going, and with it the inset's
  // second source; the graph goes on with the plain picture until the owner rebuilds it.
  void ForgetPiPEngine() { m_pPiPEngine = nullptr; }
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
  // The frame-tap filter created by its class id into m_pGrabber and added under `name`; the texts are the
  // class's own ("{C}" and "{B}" filled in).
  struct GrabberTexts {
    const char* create;
    const char* query;
    const char* add;
  };
  bool CreateGrabber(const char16_t* name, const GrabberTexts& texts);
  // A null renderer added under name and connected after pFrom: the end of a branch nothing shows.
  bool AddNullRenderer(const char16_t* name, IPin* pFrom, const NullRendererTexts& texts);
  // A sample grabber set to hand every frame of this subtype to the callback, never keeping one itself.
  bool ConfigSampleGrabber(ISampleGrabber* pGrabber, const GUID& subtype, ISampleGrabberCB* pCallback);
  // The grabber's first input and output pins (no references kept: the graph holds the filter).
  void GetGrabberPins(IPin** ppIn, IPin** ppOut);
  // The source's output to the grabber's input. Picture in picture plugs in here: with an engine the mixer
  // is spliced between the two, and when the engine fails the source is connected straight through, so
  // that an unusable second source never costs the user the main one.
  HRESULT ConnectSourceToGrabber(IPin* pSourceOut, IPin* pGrabberIn);
  // The format of capability i of the capture pin (the caller deletes it); false when it cannot be read,
  // after the class's CapabilityRead text.
  bool ReadCapability(int i, AM_MEDIA_TYPE** ppmt);
  // The first capability that is RGB24 at exactly width x height, set on the capture pin; false when none
  // is, the pin refuses it, or a capability cannot be read (that ends the search).
  bool SetExactRgbResolution(int width, int height);
  // The grabber's zoom step at a point of the preview, scaled to the frame; false without a grabber or a
  // preview size. Zoom adds what a paused picture needs to show it.
  bool ZoomGrabber(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y);
  // What Play and Pause do first with an inset's second source, and what the destructor does with the
  // mixer and the second source; nothing without an engine.
  virtual void PlaySecondSource();
  virtual void PauseSecondSource();
  virtual void ReleaseSecondSource();

  ICaptureOwner* m_pOwner;
  CCaptureTexts m_texts;
  Reporting m_reporting;
  bool m_bError = false;
  std::string m_strError;

  bool m_bReady = false;
  std::vector<Resolution> m_vResolutions;
  CPiPEngine* m_pPiPEngine = nullptr;  // not owned; null without picture in picture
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
  // A refused running-object-table entry of a class that reports to the log: logged, and shown in the box.
  void ShowLoggedRotRefusal(HRESULT code);
  std::string Compose(const std::string& text, HRESULT code, const std::vector<MessageArg>& extra) const;
  void Deliver(bool box, const std::string& text);
};

// Frees a media type's format block (task memory) and clears its size, pointer and pUnk.
void ReleaseMediaTypeFormat(AM_MEDIA_TYPE* pmt);
