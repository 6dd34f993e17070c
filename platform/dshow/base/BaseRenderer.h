#pragma once
// CBaseRenderer: a filter with one input pin that presents samples by their time on the graph's clock.
// A renderer derives from it and says which types it takes (CheckMediaType) and what presenting a sample
// means (DoRenderSample); the timing and the states are shared:
//
//   running  each sample is presented when the clock reaches the run's start plus the sample's start time;
//            samples without a time, or a graph without a clock, are presented at once, and late samples
//            too (a late picture is still the newest one there is);
//   paused   the first sample received completes the pause (OnReceiveFirstSample lets a video renderer
//            show it) and is held, blocking the streaming thread, until run, stop or flush;
//   stop, flush  release a streaming thread that waits, and the sample it held is not presented.
// At end of stream it signals EC_COMPLETE once the graph runs (at once when running, else when it next
// runs). An end of stream that arrives while stopped or flushing is ignored, so a source that is aborted by
// a stop cannot signal the end of the stream. IMediaSeeking is passed upstream.
//
// The presentation state has a lock of its own, never held while a derived class presents, so a renderer
// may take its own locks in DoRenderSample; the filter lock is never held while the streaming thread waits.
#include <condition_variable>
#include <mutex>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/core/GraphRef.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* pRenderer, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, LPCWSTR pPinName = u"In");
  ~CBaseRenderer() override;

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

  // What the renderer takes and does.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // The connection's type was agreed on; a failure refuses the connection.
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  // The connection is gone.
  virtual void BreakConnect() {}
  // Presents a sample whose time has come, on the streaming thread.
  virtual HRESULT DoRenderSample(IMediaSample* pSample) = 0;
  // The sample that completes a pause, before the streaming thread is held with it.
  virtual void OnReceiveFirstSample(IMediaSample*) {}

  // The input pin's work: samples and the end of stream on the streaming thread, flushes from whoever
  // flushes. A renderer whose presentation lags behind DoRenderSample (sound queued in a device) extends
  // the end of stream and the flush, calling these from its own.
  HRESULT Receive(IMediaSample* pSample);
  virtual void OnEndOfStream();
  virtual void OnBeginFlush();
  virtual void OnEndFlush();

  CRendererInputPin* InputPin() { return &m_pin; }

 protected:
  CCritSec m_csFilter;

 private:
  // Waits until the sample is due; S_OK to present it, S_FALSE when stop or flush took it away.
  HRESULT WaitForPresentation(IMediaSample* pSample);
  // Ready to run: a sample or the end of stream has arrived since streaming started.
  bool CuedLocked() const { return m_bHaveSample || m_bEndOfStream; }
  void SignalComplete();

  CRendererInputPin m_pin;
  IUnknown* m_pPosition = nullptr;  // the pass-through seeking object, made on first request

  // Presentation state, shared with the streaming thread.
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
