#pragma once
// CPulseAudioRenderer: an audio renderer that plays PCM sound (any WAVEFORMATEX PCM type PulseAudio can
// play) into one PulseAudio sink, the server's default sink when the name is empty, as the system device
// enumerator binds it from the audio renderer category.
//
// It plays by sample time on the graph's clock (CBaseRenderer's rules), handing each sample to the sink
// kPulsePlaybackLead before its time; the sink starts playing (after the start and after any silence)
// only once that lead is buffered, so the sound leaves it at the sample's time and a clip plays at the
// rate of the clock. Without a clock, samples go to the sink as fast as it plays them.
//
// The sink stream opens when the renderer leaves the stopped state (Pause fails with
// VFW_E_NO_AUDIO_HARDWARE when the sink cannot be had) and closes at Stop, which silences it at once;
// paused, the sound halts where it is, and run resumes it. A flush (a seek) drops the sound the sink still
// holds, so after it only the new position is heard. The end of stream counts (EC_COMPLETE) only once the
// sink has played everything out; one that comes while paused is played out when the graph runs again.
// Stop and flush release a streaming thread waiting for room in the sink or for the sound to play out. A
// sink stream that breaks (the server went away) ends the stream with EC_ERRORABORT.
#include <memory>
#include <mutex>
#include <string>

#include "platform/devices/PulseStream.h"
#include "platform/dshow/base/BaseRenderer.h"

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
  void OnEndOfStream() override;
  void OnBeginFlush() override;
  void OnEndFlush() override;

 private:
  CPulseAudioRenderer(std::string sinkName, HRESULT* phr);
  HRESULT OpenStream();
  std::shared_ptr<CPulseStream> Stream();
  bool IsFlushing() { return InputPin()->IsFlushing() != FALSE; }
  void ReportBrokenSink() { NotifyEvent(EC_ERRORABORT, VFW_E_NO_AUDIO_HARDWARE, 0); }

  const std::string m_sinkName;
  // Shared with a streaming thread inside Write or Drain, which keeps it alive after Stop has let it go.
  std::mutex m_streamMutex;
  std::shared_ptr<CPulseStream> m_stream;
  size_t m_frameSize = 1;  // bytes per frame of the open stream, under m_streamMutex
  // Held by the streaming thread while it hands sound to the stream; the end of a flush takes it, so
  // sound of the old position that was on its way in is dropped with the rest.
  std::mutex m_writeMutex;
};
