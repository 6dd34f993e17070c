#pragma once
// The graph's IMediaControl and IMediaFilter: state changes and the reference clock.
//
// Every state change goes to the filters downstream first (GraphTopology.h). Run from stopped pauses
// first. When streaming starts, every filter gets the graph's clock: the one set with SetSyncSource (which
// may be none), else the system clock (CSystemClock). Run takes a new stream-time base:
// stream time 0 is "now" on the clock after a stop or a seek, and stream time goes on where it was paused
// otherwise. The graph's position (GraphSeeking.h) is read from this stream time.
//
// Called under the graph's lock, except GetState, which waits for filters without holding it.
#include <functional>

#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInner.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CFilterGraph;

class CGraphControl : public CGraphInner<IMediaControl, IMediaFilter> {
 public:
  CGraphControl(IUnknown* pOuter, CFilterGraph& graph) : CGraphInner(pOuter), m_graph(graph) {}

  DECLARE_DISPATCH_NOTIMPL

  // IMediaControl
  HRESULT Run() override;
  HRESULT Pause() override;  // also IMediaFilter::Pause
  HRESULT Stop() override;   // also IMediaFilter::Stop
  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
  HRESULT RenderFile(BSTR strFilename) override;
  HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  HRESULT get_FilterCollection(IDispatch** ppUnk) override;
  HRESULT get_RegFilterCollection(IDispatch** ppUnk) override;
  HRESULT StopWhenReady() override;
  // IPersist, IMediaFilter
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // For the rest of the graph; the caller holds the graph's lock.
  FILTER_STATE State() const { return m_state; }
  // Stream time now: 0 when stopped, frozen while paused.
  REFERENCE_TIME StreamTime();
  // Runs a seek the way a running graph needs it: pause, seek, and when the seek succeeded a new
  // stream-time base (stream time 0 at the new position), then run again.
  HRESULT AroundSeek(const std::function<HRESULT()>& seek);
  HRESULT SetDefaultSyncSource();
  // A filter joining a streaming graph gets the clock too.
  void GiveClock(IBaseFilter* filter);

 private:
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME tStart);
  HRESULT StopLocked();
  // Every filter back to stopped after a failed change; the first failure stays the answer.
  void AbandonTransition();
  void ChooseClockIfNeeded();
  void DistributeClock();
  REFERENCE_TIME ClockNow();
  // The filters in the order state changes reach them.
  std::vector<CGraphRef<IBaseFilter>> Ordered();

  CFilterGraph& m_graph;
  FILTER_STATE m_state = State_Stopped;
  CGraphRef<IReferenceClock> m_clock;
  bool m_bClockChosen = false;      // set by SetSyncSource (even to none) or SetDefaultSyncSource
  REFERENCE_TIME m_tStart = 0;      // clock time of stream time 0 while running
  REFERENCE_TIME m_rtPausedAt = 0;  // stream time while paused
};
