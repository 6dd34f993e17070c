#pragma once
// CFilterGraph: the filter graph manager (CLSID_FilterGraph), one COM object with the interfaces
// IFilterGraph/IGraphBuilder/IFilterGraph2 (here), IMediaControl and IMediaFilter (GraphControl.h),
// IMediaEventEx and IMediaEventSink (GraphEvents.h) and IMediaSeeking (GraphSeeking.h).
//
// The graph holds a reference on each of its filters; a filter knows its graph without one (it is told in
// JoinFilterGraph). Building is allowed while the graph is stopped; a filter that is connected can only be
// removed then. Releasing the graph stops it, takes every connection apart and releases the filters, so
// filters that hold each other through their connected pins are freed too.
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/CritSec.h"
#include "platform/dshow/graph/GraphControl.h"
#include "platform/dshow/graph/GraphEvents.h"
#include "platform/dshow/graph/GraphFilterList.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphSeeking.h"

// RenderEx: end the stream only in renderers already in the graph.
inline constexpr DWORD AM_RENDEREX_RENDERTOEXISTINGRENDERERS = 0x01;

class CFilterGraph
    : public CUnknownImpl<ComInterface<IFilterGraph2, IID_IFilterGraph2, IID_IGraphBuilder, IID_IFilterGraph>> {
 public:
  CFilterGraph();

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  HRESULT RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT EnumFilters(IEnumFilters** ppEnum) override;
  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Reconnect(IPin* ppin) override;
  HRESULT Disconnect(IPin* ppin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
  HRESULT Render(IPin* ppinOut) override;
  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  HRESULT SetLogFile(DWORD_PTR hFile) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;
  // IFilterGraph2
  HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                    IBaseFilter** ppFilter) override;
  HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

  // For the graph's parts.
  CCritSec& GraphLock() { return m_csGraph; }
  // The filters, most recently added first; the caller holds the graph's lock.
  std::vector<CGraphRef<IBaseFilter>> FiltersLocked() const { return m_filters.Filters(); }
  CGraphControl& Control() { return m_control; }
  CGraphEvents& Events() { return m_events; }
  CGraphSeeking& Seeking() { return m_seeking; }

 protected:
  ~CFilterGraph() override;
  void* FindInterface(REFIID riid) override;

 private:
  // Both pins belong to filters of this graph.
  bool InGraphLocked(IPin* pin) const;
  bool IsStoppedLocked() const { return m_control.State() == State_Stopped; }
  // Breaks every connection of the filter, on both sides.
  static void DisconnectFilter(IBaseFilter* filter);
  void TearDown();

  CCritSec m_csGraph;  // the filter list, connections, state and positions
  CGraphFilterList m_filters;
  CGraphEvents m_events;
  CGraphControl m_control;
  CGraphSeeking m_seeking;
};
