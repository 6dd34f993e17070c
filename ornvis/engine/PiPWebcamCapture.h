#pragma once
// CPiPWebcamCapture: the live preview of a webcam in the picture-in-picture dialog. The webcam, a sample
// grabber taking RGB24 (the graph inserts a converter where the webcam sends something else) whose buffer
// callback hands every frame to the dialog, and a null renderer. It asks for 640x480, or the closest size
// the webcam offers, and tells the dialog the size, row stride and orientation the grabber really
// connected at, so a webcam that kept another format is still drawn from within its buffer.
//
// Created, played and deleted by the dialog on the UI thread; frames arrive on the graph's streaming
// thread. The webcam is held from Run until the object is deleted: the dialog deletes it before the main
// window opens the same webcam as the inset's second source.
#include <string>

#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/GrabberCallbacks.h"
#include "ornvis/engine/PiPPreviewSink.h"

class CPiPWebcamCapture : public CCaptureGraph {
 public:
  static constexpr int kWantedWidth = 640;
  static constexpr int kWantedHeight = 480;

  // An empty name opens the first webcam of the dialog's list. Ready() tells whether the graph was built.
  CPiPWebcamCapture(ICaptureOwner* owner, IPiPPreviewSink* sink, const std::string& name);
  ~CPiPWebcamCapture() override;

  // The frame as the grabber connected (valid once Ready()).
  int FrameWidth() const { return m_frame.width; }
  int FrameHeight() const { return m_frame.height; }
  int FrameStride() const { return m_frame.stride; }

 private:
  bool PiPBuildWebcam(std::string name);
  void PiPSetWebCamResolution(int width, int height);
  bool AddGrabber(IPin* pSourceOut, IPin** ppGrabberOut);
  // Width, height, stride and orientation of the connected RGB24 type.
  bool TakeConnectedFrame();
  static void PiPWebcamFrameCallback(void* context, double sampleTime, BYTE* buffer, LONG length);

  IPiPPreviewSink* m_pSink;
  ISampleGrabber* m_pSampleGrabber = nullptr;
  CFramecatchCB m_FramecatchCB;
  PiPPreviewFrame m_frame;  // size and layout; set before the graph runs, read by the streaming thread
};
