#pragma once
// CWebcamCapture: the graph of the webcam source. The chosen webcam feeds the frame-tap filter, whose
// callback is the camera feed's 24-bit sink, then the colour converter and the windowless preview renderer
// in the owner's preview window. Created, run and deleted by the main window on the UI thread.
//
// A webcam whose own formats no converter links to the grabber is rebuilt around the outside video decoder
// "OrnVideo.ax" (WebcamCompressedPath.cpp): one of its YUV formats, else its MJPEG format, decoded to RGB32.
#include <vector>

#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/WebcamResolutions.h"

// The name of an uncompressed YUV layout the compressed-format paths accept (by its four-character
// code), or null when the code is none of them. The table's order is the order of preference.
const char* YuvFormatName(DWORD code);

class CWebcamCapture : public CCaptureGraph {
 public:
  // Builds the whole graph; Ready() tells whether it worked (the owner deletes the object otherwise).
  // With an engine the inset's mixer is spliced in front of the grabber.
  CWebcamCapture(ICaptureOwner* owner, int width, int height, int fps, HWND hwnd, const std::string& name,
                 CPiPEngine* pPiPEngine = nullptr);

  // The sizes the webcam offers, for the owner's resolution list.
  bool FillResolutionList() override;

  // The webcam's property pages in a modal frame over the main window (defined in
  // WebcamCaptureProperties.cpp).
  bool CallWebcamProperties();

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int FrameRate() const { return m_nFrameRate; }

  // The compressed-format path. GetTypeCodecs chooses the webcam's format for the decoder: 0 a YUV format,
  // 1 MJPEG, 255 nothing usable. SetYUVFormat sets the chosen format at that size and rate.
  int GetTypeCodecs(int width, int height);
  bool SetYUVFormat(int width, int height, int fps);
  bool BuildWebcamVideoGraphMJPEG(int width, int height, int fps, HWND hwnd);
  int ChosenCodec() const { return m_nCodec; }

 private:
  bool BuildWebcamVideoGraph(int width, int height, int fps, HWND hwnd, const std::string& name);
  bool AddWebcam(const std::string& name, IPin** ppOut);
  bool AddGrabber(Resolution size);
  // After VFW_E_CANNOT_CONNECT: the graph rebuilt around the decoder.
  bool BuildCompressedFallback(int width, int height, int fps, HWND hwnd, const std::string& name);
  // The codes of the capabilities at exactly width x height, and of those matching width or height.
  void CollectCodes(int width, int height, std::vector<DWORD>* exact, std::vector<DWORD>* either);
  int ChooseCodec(const std::vector<DWORD>& codes);
  bool BuildCompressedPreview(IPin* pGrabberOut);
  // With picture in picture: the engine's mixer, added with its second source running, and the decoder
  // rendered into it; *ppMixer gets it (null without an engine, or when the second source failed, which
  // leaves the webcam without the inset). The grabber's sink follows the mixer's bit count. False ends
  // the build.
  bool RenderIntoPiPMixer(IBaseFilter* pDecoder, int width, int height, int fps, IBaseFilter** ppMixer);
  void SetWebCamResolution(int width, int height);
  // The wanted size when the webcam lists it, else the smallest listed one (after FillResolutionList).
  Resolution ChooseSize(int width, int height);
  // The size of the webcam's current format; *size is left as it is when it cannot be read.
  void CurrentWebcamSize(Resolution* size);

  HMODULE m_hDecoderModule = nullptr;  // freed with the other libraries, after the graph
  int m_nCodec = -1;                   // the compressed path's format code, -1 while none is chosen
  GUID m_guidCodec{};
};
