#pragma once
// CSourceStream: an output pin that fills and delivers samples from a thread of its own (the streaming
// thread) while its filter is paused or running. A derived pin writes FillBuffer (S_OK delivers the sample,
// S_FALSE ends the stream, a failure ends it and reports EC_ERRORABORT) and GetMediaType/CheckMediaType.
//
// Active (connected pins only) commits the allocator and starts the thread; Inactive first decommits the
// allocator, which releases a thread waiting for a buffer, then stops the thread and waits for it. A
// thread blocked inside the downstream pin's Receive is released by that pin: graphs stop renderers
// first. FillBuffer must not take the filter lock (Inactive holds it while waiting for the thread).
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/base/Source.h"
#include "platform/dshow/core/AMThread.h"

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(const char* pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
  ~CSourceStream() override;

  // Fills a sample (data, actual length, times) on the streaming thread.
  virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
  // Streaming-thread hooks.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  HRESULT Active() override;
  HRESULT Inactive() override;
  using CBaseOutputPin::Run;

  HRESULT QueryId(LPWSTR* Id) override;

  // One media type by default: GetMediaType(0) is GetMediaType(pmt), CheckMediaType accepts that type only.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  virtual HRESULT GetMediaType(CMediaType* pMediaType);
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;

  // The requests the streaming thread answers.
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

 protected:
  DWORD ThreadProc() override;
  // Gets, fills and delivers samples until a request comes; S_FALSE when asked to stop, S_OK when the
  // stream ended (or downstream refused a sample), a failure of FillBuffer otherwise.
  virtual HRESULT DoBufferProcessingLoop();
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* pCom) {
    DWORD request = 0;
    const BOOL pending = CAMThread::CheckRequest(&request);
    if (pending) *pCom = static_cast<Command>(request);
    return pending;
  }

  CSource* m_pFilter;
};
