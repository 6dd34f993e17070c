#pragma once
// CPulseAudioRenderer: an audio renderer that plays PCM sound (any WAVEFORMATEX PCM type PulseAudio can
// play) into one PulseAudio sink, the server's default sink when the name is empty, as the system device
// enumerator binds it from the audio renderer category.
//
// It plays by sample time on the graph's clock (CBaseRenderer's rules), handing each sample to the sink
// kPulsePlaybackLead before its time: the sink keeps about that much buffered, so the sound leaves it at
// the sample's time and a clip plays at the rate of the clock.
//
// The sink stream opens when the renderer leaves the stopped state (Pause fails with
// VFW_E_NO_AUDIO_HARDWARE when the sink cannot be had) and closes at Stop, which silences it at once;
// paused, the sound halts where it is, and run resumes it. Stop and flush also release a streaming thread
// waiting for room in the sink. A sink stream that breaks (the server went away) ends the stream with
// EC_ERRORABORT.
#include <memory>
#include <mutex>
#include <string>

#include "platform/devices/PulseStream.h"
#include "platform/dshow/BaseRenderer.h"

// The platform's class of audio renderers.
inline constexpr CLSID CLSID_AudioRender = MakeGuid("E30629D1-27E5-11CE-875D-00608CB78066");

// How far ahead of its time a sample goes to the sink.
inline constexpr REFERENCE_TIME kPulsePlaybackLead = 1000000;  // 100 ms

class CPulseAudioRenderer : public CBaseRenderer {
 public:
  // A new renderer playing into sinkName, queried for riid.
  static HRESULT Create(const std::string& sinkName, REFIID riid, void** ppv);
  // The platform's default audio renderer, the built-in class CLSID_AudioRender: the server's default sink.
  static HRESULT CreateDefault(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  // Lists the default audio renderer with the filter mapper as a renderer of PCM sound, so that rendering
  // a sound pin (a listening graph) ends in it; and takes it out again.
  static HRESULT RegisterWithMapper();
  static HRESULT UnregisterFromMapper();

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;

 private:
  CPulseAudioRenderer(std::string sinkName, HRESULT* phr);
  HRESULT OpenStream();
  std::shared_ptr<CPulseStream> Stream();

  const std::string m_sinkName;
  // Shared with a streaming thread inside Write, which keeps it alive after Stop has let it go.
  std::mutex m_streamMutex;
  std::shared_ptr<CPulseStream> m_stream;
  size_t m_frameSize = 1;  // bytes per frame of the open stream, under m_streamMutex
};
