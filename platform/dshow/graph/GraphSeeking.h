#pragma once
// The graph's IMediaSeeking. A seek is passed to the graph's branches: each connected renderer that offers
// IMediaSeeking (renderers pass it upstream through the transforms to the source), or, for a renderer that
// does not, the output pin that feeds it. Each branch is asked once, so a chain's source is sought once.
// Durations and stop positions are the largest over the branches.
//
// The current position is the graph's own: the position of the last seek plus stream time times the rate,
// because sources start their sample times at 0 again after every seek. It is held at the stop position, and
// it survives a stop: stopping seeks the sources to where the graph stood, so the next run goes on from
// there. Only TIME_FORMAT_MEDIA_TIME (100 ns units) is offered.
#include <vector>

#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInner.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CFilterGraph;

class CGraphSeeking : public CGraphInner<IMediaSeeking> {
 public:
  CGraphSeeking(IUnknown* pOuter, CFilterGraph& graph) : CGraphInner(pOuter), m_graph(graph) {}

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // For the graph's control, under the graph's lock.
  LONGLONG CurrentPositionLocked();
  // The graph has stopped at position: the sources are sought there, so the next run continues from it.
  void OnStopped(LONGLONG position);

 private:
  using Branches = std::vector<CGraphRef<IMediaSeeking>>;
  Branches CollectBranches();
  // The largest value one of the branches answers through get; the first failure when none answers.
  HRESULT LargestOver(const Branches& branches, HRESULT (IMediaSeeking::*get)(LONGLONG*), LONGLONG* value);
  HRESULT SeekBranches(const Branches& branches, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags);

  CFilterGraph& m_graph;
  LONGLONG m_rtBase = 0;  // position at stream time 0
  double m_dRate = 1.0;
};
