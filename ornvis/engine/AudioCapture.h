#pragma once
// CAudioCapture: the sound of a recording or a broadcast. The chosen audio input device feeds a sample
// grabber that hands every buffer to the owner's SampleBufferCallback, and a Null Renderer ends the graph.
// The device is asked for 16-bit stereo PCM at 44100 Hz, the format the streaming library reads the
// buffers in; a device that cannot give it is refused rather than recorded at the wrong speed. Failures are
// kept as an error flag and text ("No error" until one happens) that the owner reads after StartCapture.
//
// Created, started and deleted on the UI thread; the callback runs on the device's streaming thread. The
// destructor stops the graph before the callback object goes.
#include <string>

#include "include/SampleBufferCallback.h"
#include "ornvis/engine/GrabberCallbacks.h"
#include "ornvis/engine/RecordingGraph.h"

class CAudioCapture : public CRecordingGraph {
 public:
  static constexpr DWORD kSampleRate = 44100;
  static constexpr WORD kChannels = 2;
  static constexpr WORD kBitsPerSample = 16;

  // Stores the arguments; builds nothing. deviceName: FriendlyName, Description or DevicePath of an audio
  // input device.
  CAudioCapture(void* context, SampleBufferCallback callback, std::string deviceName);
  ~CAudioCapture() override;

  // 0 when the graph runs; 1 when it failed (ErrorText says why). Once failed, it answers 1 at once.
  BYTE StartCapture();
  // Stops and runs the graph again.
  bool Play() override;

 private:
  bool AddDevice(IPin** ppDeviceOut);
  void RequestRecordingFormat(IPin* pDeviceOut);
  bool AddGrabber(IPin* pDeviceOut, IPin** ppGrabberOut);
  HRESULT ConfigAudioGrabber(const AM_MEDIA_TYPE* pMT);

  CAudioGrabberCB m_AudioGrabberCB;
  std::string m_strDeviceName;
};
