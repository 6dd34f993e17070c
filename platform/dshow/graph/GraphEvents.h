#pragma once
// The graph's IMediaEventEx (what the application reads) and IMediaEventSink (what filters report through).
//
// End of stream: each renderer reports EC_COMPLETE when its stream has ended. The graph keeps those to
// itself and queues one EC_COMPLETE for the application once every renderer of the graph has reported while
// the graph runs, and only once until the graph is stopped, sought or started again. Reports that come while
// the graph is stopped are dropped: a stop aborts sources, which may still push an end of stream, and that
// must not look like the end of the clip. CancelDefaultHandling(EC_COMPLETE) passes each renderer's report
// through instead.
//
// The queue posts a message for every event to the window set with SetNotifyWindow, through the hook of
// GraphEventQueue.h.
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphEventQueue.h"
#include "platform/dshow/graph/GraphInner.h"
#include "platform/dshow/graph/GraphInterfaces.h"

inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

class CGraphEvents : public CGraphInner<IMediaEventEx, IMediaEventSink> {
 public:
  explicit CGraphEvents(IUnknown* pGraph) : CGraphInner(pGraph) {}

  DECLARE_DISPATCH_NOTIMPL

  // IMediaEvent
  // The handle is the address of a manual-reset CEvent (platform/base/Event.h), set while events wait.
  HRESULT GetEventHandle(OAEVENT* hEvent) override;
  // E_ABORT when no event came within msTimeout (negative: no limit).
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  // Waits for the end of the stream (or an abort) while running; VFW_E_WRONG_STATE otherwise. The event stays
  // queued for GetEvent.
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  HRESULT CancelDefaultHandling(LONG lEvCode) override;
  HRESULT RestoreDefaultHandling(LONG lEvCode) override;
  HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  // IMediaEventEx
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override;
  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override;
  // IMediaEventSink
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // What the graph's control tells: streaming starts (paused from stopped) with these renderers; the graph
  // runs or pauses; it stops; a seek began a new stream. Each clears or checks the end-of-stream reports.
  void BeginStreaming(const std::vector<CGraphRef<IBaseFilter>>& renderers);
  void SetRunning(bool running);
  void SetStopped();
  void RestartStream();
  // Drops queued events (teardown).
  void Clear() { m_queue.Clear(); }

 private:
  enum class Phase { Stopped, Paused, Running };
  // Records one renderer's end of stream; true when that completes the graph's stream.
  bool RecordCompleteLocked(LONG_PTR renderer);
  bool CompleteLocked() const;
  void Queue(LONG code, LONG_PTR param1, LONG_PTR param2);

  CGraphEventQueue m_queue;
  std::mutex m_lock;
  std::condition_variable m_cvCompletion;
  Phase m_phase = Phase::Stopped;
  std::set<LONG_PTR> m_renderers;
  std::set<LONG_PTR> m_completed;
  size_t m_anonymousCompleted = 0;  // reports that did not say which renderer sent them
  bool m_bCompleteSent = false;
  bool m_bDefaultComplete = true;
  LONG m_lCompletionCode = 0;  // what WaitForCompletion returns: EC_COMPLETE, EC_USERABORT or EC_ERRORABORT
};
