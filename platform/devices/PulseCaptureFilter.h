#pragma once
// CPulseCaptureFilter: an audio capture device filter over one PulseAudio source, as the system device
// enumerator binds it from the audio input category. One capture pin ("Capture") gives PCM sound; see
// CPulseCapturePin.
#include <string>

#include "platform/dshow/base/Source.h"

class CPulseCapturePin;

// The platform's class of audio capture filters.
inline constexpr CLSID CLSID_AudioRecord = MakeGuid("E30629D2-27E5-11CE-875D-00608CB78066");

class CPulseCaptureFilter : public CSource {
 public:
  // A new filter recording from sourceName, queried for riid.
  static HRESULT Create(const std::string& sourceName, REFIID riid, void** ppv);

  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

 private:
  CPulseCaptureFilter(const std::string& sourceName, HRESULT* phr);

  CPulseCapturePin* m_pPin;  // owned by CSource's pin list
};
