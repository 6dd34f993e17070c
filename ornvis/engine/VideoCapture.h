#pragma once
// CVideoCapture: the picture of a recording or a broadcast. An in-process camera source (the program's own
// "Feedgate.ax", or a video input device when asked) feeds a sample grabber that hands every frame to the
// owner's SampleBufferCallback, and a Null Renderer ends the graph. There is no preview. Failures are kept
// as an error flag and text that the owner reads after StartCapture; nothing is shown.
//
// Created, started and deleted on the UI thread; the callback runs on the source's streaming thread, one
// frame at a time. The destructor stops the graph before the callback object goes.
#include <string>

#include "include/SampleBufferCallback.h"
#include "ornvis/engine/GrabberCallbacks.h"
#include "ornvis/engine/RecordingGraph.h"

class CVideoCapture : public CRecordingGraph {
 public:
  // Stores the arguments; builds nothing. name: the source filter's name in the graph, and with
  // useDevice the video input device to look for (FriendlyName, Description or DevicePath).
  CVideoCapture(void* context, int width, int height, int fps, SampleBufferCallback callback, std::string name,
                bool useDevice);
  ~CVideoCapture() override;

  // 0 when the graph runs; 1 when it failed (ErrorText says why). Once failed, it answers 1 at once.
  BYTE StartCapture();

 protected:
  // The library of the program's camera source, by its bare file name.
  std::string m_strSourceLibrary = "Feedgate.ax";

 private:
  bool AddSource();
  bool AddGrabber(IPin* pSourceOut, IPin** ppGrabberOut);
  // The program's source takes the recording size as its first capability.
  bool SizeSource();
  // The capture pin's format: the recording size (or the closest offered) and the frame rate.
  bool SetSourceFormat();
  void SetWebCamResolution(int width, int height);
  bool SetExactRgbResolution(int width, int height, int count);

  bool m_bUseDevice;
  std::string m_strSourceName;
  CFramecatchCB m_FramecatchCB;
};
