#pragma once
// CPulseCapturePin: the output pin of the PulseAudio capture filter. It records from one PulseAudio source
// (a microphone, or the monitor of a sink) in the PCM format of its current type, 16-bit stereo 44100 Hz
// unless IAMStreamConfig chose another, and delivers about 20 ms of sound per sample.
//
// It tells the capture pin category through IKsPropertySet. The recording stream opens when streaming
// starts (so Pause fails with VFW_E_NO_AUDIO_HARDWARE when the source cannot be had), moves only while
// the filter runs, and is interrupted before the streaming thread is asked to stop, so Stop never waits
// for sound that does not come.
//
// Sample times are stream times: at each run, the first sample starts where the graph clock says its
// sound began (its end is now), but never before the end of what was delivered; after it, times follow
// from the count of frames, so they never jitter.
#include <memory>
#include <mutex>
#include <string>

#include "platform/devices/PulseStream.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPinCategory.h"

class CPulseCapturePin : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  CPulseCapturePin(HRESULT* phr, CSource* pFilter, std::string sourceName);
  ~CPulseCapturePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The current type is the one offered and accepted.
  HRESULT GetMediaType(CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The filter's state changes, under the filter lock.
  void OnFilterRun(REFERENCE_TIME tStart, IReferenceClock* pClock);
  void OnFilterPause();

  // IAMStreamConfig: one capability; SetFormat takes any PCM type within it while stopped, and reconnects
  // a connected pin when its peer accepts the new type.
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IKsPropertySet: the pin category, read only.
  HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData) override;
  HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

 private:
  void StampSample(IMediaSample* pSample, size_t frames);

  const std::string m_sourceName;
  CMediaType m_mtCurrent;               // under the filter lock; fixed while streaming
  pa_sample_spec m_spec{};              // the current type's PulseAudio format
  std::unique_ptr<CPulseStream> m_stream;  // exists while the pin is active

  std::mutex m_timeMutex;  // what the streaming thread reads of the run
  REFERENCE_TIME m_tStart = 0;
  CGraphRef<IReferenceClock> m_clock;
  bool m_bResync = true;        // the next sample starts a new run of times
  REFERENCE_TIME m_rtBase = 0;  // stream time of the first frame since the last resync
  unsigned long long m_frames = 0;
  REFERENCE_TIME m_rtDelivered = 0;  // stop time of the last sample delivered since the pin became active
};
