#pragma once
// CListenSound: lets the user hear what the virtual audio device captures. The device's capture side is
// found among the audio inputs by name and rendered to the default audio output; the graph plays for as
// long as the object lives. Failures go to the owner's log only. UI thread only.
//
// The default output must not be the virtual device's own sink: the sound would be played back into the
// device it is heard from. The graph is then refused, with a log line that says so.
#include <string>

#include "ornvis/engine/CaptureGraph.h"

class CListenSound : public CCaptureGraph {
 public:
  // Builds and runs the graph; Ready() tells whether it plays.
  explicit CListenSound(ICaptureOwner* owner);

 private:
  bool BuildGraph();
  // The first audio input with "Ornvis" in one of its names, bound; E_FAIL when there is none.
  HRESULT FindOrnvisAudioCapture(IBaseFilter** ppFilter);
  bool PlayAudio();
  // True (after its log line) when the default output is the device's own sink.
  bool DefaultOutputIsTheDevice();

  std::string m_strDevicePath;  // of the device found: its own sink is the one this path monitors
};
