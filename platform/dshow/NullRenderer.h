#pragma once
// CNullRenderer (CLSID_NullRenderer): a renderer that accepts every media type and throws the samples away,
// for streams that must flow but need no output (a clip's sound with no audio device, a grabber's tap).
//
// It behaves as a renderer towards the graph: it presents each sample when the graph's clock reaches the
// sample's start time (samples without a time, or without a clock, at once); while paused it holds the
// first sample it receives, which completes the pause, and blocks the streaming thread until run, stop or
// flush; at end of stream it signals EC_COMPLETE once the graph runs (at once when running, else when it
// next runs). An end of stream that arrives while stopped or flushing is ignored, so a source that is
// aborted by a stop cannot signal the end of the stream. Stop and flush release a blocked streaming thread.
// IMediaSeeking is passed upstream.
#include <condition_variable>
#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/GraphRef.h"

class CNullRenderer;

class CNullRendererInputPin : public CBaseInputPin {
 public:
  CNullRendererInputPin(CNullRenderer* pRenderer, CCritSec* pLock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CNullRenderer* m_pRenderer;
};

class CNullRenderer : public CBaseFilter {
 public:
  CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~CNullRenderer() override;

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  // IMediaSeeking (passed upstream), then the base filter.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  // VFW_S_STATE_INTERMEDIATE while paused and no sample has arrived within dwMSecs.
  HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;

  // The input pin's work, on the streaming thread.
  HRESULT Present(IMediaSample* pSample);
  void OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();

 private:
  // Ready to run: a sample or the end of stream has arrived since streaming started.
  bool CuedLocked() const { return m_bHaveSample || m_bEndOfStream; }
  void SignalComplete();

  CCritSec m_csFilter;
  CNullRendererInputPin m_pin;
  IUnknown* m_pPosition = nullptr;  // the pass-through seeking object, made on first request

  // Presentation state, shared with the streaming thread; the filter lock is never held while waiting.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  FILTER_STATE m_renderState = State_Stopped;
  bool m_bFlushing = false;
  bool m_bHaveSample = false;
  bool m_bEndOfStream = false;
  bool m_bCompleteSent = false;
  REFERENCE_TIME m_tRunStart = 0;
  CGraphRef<IReferenceClock> m_clock;
};
