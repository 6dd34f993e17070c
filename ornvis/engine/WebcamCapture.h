#pragma once
// CWebcamCapture: the graph of the webcam source. The chosen webcam feeds the frame-tap filter, whose
// callback is the camera feed's 24-bit sink, then the colour converter and the windowless preview renderer
// in the owner's preview window. Created, run and deleted by the main window on the UI thread.
#include <vector>

#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/WebcamResolutions.h"

class CWebcamCapture : public CCaptureGraph {
 public:
  // Builds the whole graph; Ready() tells whether it worked (the owner deletes the object otherwise).
  CWebcamCapture(ICaptureOwner* owner, int width, int height, int fps, HWND hwnd, const std::string& name);

  bool Ready() const { return m_bReady; }
  bool PlayVideo();

  // The sizes the webcam offers, for the owner's resolution list.
  bool FillResolutionList();
  const std::vector<Resolution>& Resolutions() const { return m_vResolutions; }

  // The webcam's property pages in a modal frame over the main window (defined in
  // WebcamCaptureProperties.cpp).
  bool CallWebcamProperties();

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int FrameRate() const { return m_nFrameRate; }
  IFramecatch* Grabber() const { return m_pGrabber; }

 private:
  bool BuildWebcamVideoGraph(int width, int height, int fps, HWND hwnd, const std::string& name);
  bool AddWebcam(const std::string& name, IPin** ppOut);
  bool AddGrabber(Resolution size);
  void SetWebCamResolution(int width, int height);
  bool SetExactRgbResolution(int width, int height);
  void SetClosestResolution(int width, int height);
  // The format of capability i (freed by the caller with DeleteMediaType); false when it cannot be read.
  bool ReadCapability(int i, AM_MEDIA_TYPE** ppmt);

  bool m_bReady = false;
  std::vector<Resolution> m_vResolutions;
};
