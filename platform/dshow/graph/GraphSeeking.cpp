/*
 * Answers seek requests for a whole graph by fanning them out to its branches and folding the
 * replies into one. Calls that need the branches gather them afresh through CollectBranches under
 * the graph lock, then query or move them. The position is worked out here as m_rtBase plus stream
 * time times m_dRate, so a seek, a rate change or a stop must rewrite m_rtBase to keep it right.
 * CurrentPositionLocked and OnStopped take no lock themselves and rely on the caller holding it.
 */
#include "platform/dshow/graph/GraphSeeking.h"

#include <algorithm>

#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/graph/GraphPins.h"
#include "platform/dshow/graph/GraphTopology.h"

namespace {
// A null format stands for the current one, which is media time here.
bool IsMediaTime(const GUID* format) { return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME; }
}  // namespace

CGraphSeeking::Branches CGraphSeeking::CollectBranches() {
  Branches branches;
  auto add = [&](CGraphRef<IMediaSeeking> seeking) {
    if (!seeking) return;
    auto same = [&](const CGraphRef<IMediaSeeking>& b) { return b.get() == seeking.get(); };
    // Branches are told apart by interface pointer, so two input pins fed by the same seeking
    // object add it once.
    if (std::none_of(branches.begin(), branches.end(), same)) branches.push_back(std::move(seeking));
  };
  for (const auto& renderer : ConnectedRenderers(m_graph.FiltersLocked())) {
    if (auto seeking = renderer.As<IMediaSeeking>(IID_IMediaSeeking)) {
      add(std::move(seeking));
      continue;
    }
    // A renderer that cannot seek: the pin feeding it may (a transform's or the source's output pin).
    for (const auto& pin : FilterPins(renderer.get(), PINDIR_INPUT))
      add(ConnectedPeer(pin.get()).As<IMediaSeeking>(IID_IMediaSeeking));
  }
  return branches;
}

// Writes *value only once a branch has answered, so a caller's preset survives when none does. The
// first answer is taken as it is, since *value may be uninitialised. Answers of 50, a failure and
// 80 give 80 and S_OK.
HRESULT CGraphSeeking::LargestOver(const Branches& branches, HRESULT (IMediaSeeking::*get)(LONGLONG*),
                                   LONGLONG* value) {
  if (branches.empty()) return E_NOTIMPL;
  HRESULT firstFailure = S_OK;
  bool any = false;
  for (const auto& branch : branches) {
    LONGLONG v = 0;
    const HRESULT hr = (branch.get()->*get)(&v);
    if (FAILED(hr)) {
      if (SUCCEEDED(firstFailure)) firstFailure = hr;
      continue;
    }
    *value = any ? std::max(*value, v) : v;
    any = true;
  }
  return any ? S_OK : firstFailure;
}

// One branch that accepts the seek makes the whole call succeed; branches that refused stay where
// they were. E_NOTIMPL gives way to the first more telling failure: E_NOTIMPL followed by E_FAIL
// returns E_FAIL.
HRESULT CGraphSeeking::SeekBranches(const Branches& branches, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                    DWORD dwStopFlags) {
  HRESULT firstFailure = E_NOTIMPL;
  bool any = false;
  for (const auto& branch : branches) {
    // Each branch gets its own copy: with AM_SEEKING_ReturnTime a branch writes back into them.
    LONGLONG current = pCurrent ? *pCurrent : 0;
    LONGLONG stop = pStop ? *pStop : 0;
    const HRESULT hr =
        branch->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags, pStop ? &stop : nullptr, dwStopFlags);
    if (SUCCEEDED(hr)) {
      any = true;
    } else if (firstFailure == E_NOTIMPL) {
      firstFailure = hr;
    }
  }
  return any ? S_OK : firstFailure;
}

HRESULT CGraphSeeking::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  const Branches branches = CollectBranches();
  // Starts with all bits set so that the AND below leaves what every branch offers: 0x7 and 0x3
  // give 0x3. A branch that fails to answer clears the lot.
  DWORD common = branches.empty() ? 0 : ~DWORD{0};
  for (const auto& branch : branches) {
    DWORD caps = 0;
    common &= SUCCEEDED(branch->GetCapabilities(&caps)) ? caps : 0;
  }
  // The graph computes the current position itself, whatever its branches can do.
  *pCapabilities = common | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

// The mask goes in as the wanted bits and comes back as those offered. With 0x8 offered, asking
// for 0x9 returns 0x8 and S_FALSE, while asking for 0x1 returns 0 and E_FAIL.
HRESULT CGraphSeeking::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  const DWORD wanted = *pCapabilities;
  if (wanted == 0) return S_OK;
  DWORD offered = 0;
  // The result can be ignored: this call fails only for a null pointer.
  GetCapabilities(&offered);
  *pCapabilities = wanted & offered;
  if (*pCapabilities == 0) return E_FAIL;
  return *pCapabilities == wanted ? S_OK : S_FALSE;
}

HRESULT CGraphSeeking::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CGraphSeeking::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }

HRESULT CGraphSeeking::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CGraphSeeking::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

HRESULT CGraphSeeking::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CGraphSeeking::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  return LargestOver(CollectBranches(), &IMediaSeeking::GetDuration, pDuration);
}

HRESULT CGraphSeeking::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  return LargestOver(CollectBranches(), &IMediaSeeking::GetStopPosition, pStop);
}

HRESULT CGraphSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  *pCurrent = CurrentPositionLocked();
  return S_OK;
}

HRESULT CGraphSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                         const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat)) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

HRESULT CGraphSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD currentBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  // The mask strips modifiers such as AM_SEEKING_ReturnTime, so a call that moves neither position
  // succeeds even in a graph without branches.
  if (currentBits == 0 && stopBits == 0) return S_OK;
  if ((currentBits != 0 && pCurrent == nullptr) || (stopBits != 0 && pStop == nullptr)) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  const Branches branches = CollectBranches();
  if (branches.empty()) return E_NOTIMPL;
  // Moving only the stop position leaves the stream running as it is: no AroundSeek, and m_rtBase
  // stays.
  if (currentBits == 0) return SeekBranches(branches, nullptr, 0, pStop, dwStopFlags);

  // Every branch gets the same absolute target, worked out from the graph's own position.
  const LONGLONG target =
      currentBits == AM_SEEKING_AbsolutePositioning ? *pCurrent : CurrentPositionLocked() + *pCurrent;
  // The mode is rewritten because target is already absolute: a relative +20 at position 100 goes
  // out as absolute 120. Left relative, each branch would add it to its own idea of the position.
  // The modifiers are kept.
  const DWORD currentFlags = (dwCurrentFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
  const HRESULT hr = m_graph.Control().AroundSeek([&] {
    LONGLONG current = target;
    const HRESULT hrSeek = SeekBranches(branches, &current, currentFlags, pStop, dwStopFlags);
    // The base moves only if some branch did; after a failed seek the reported position still
    // follows the old one.
    if (SUCCEEDED(hrSeek)) m_rtBase = target;
    return hrSeek;
  });
  // Reports the target the graph asked for, not the place a branch may have settled on.
  if (SUCCEEDED(hr) && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = target;
  return hr;
}

HRESULT CGraphSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  CAutoLock lock(&m_graph.GraphLock());
  if (pCurrent) *pCurrent = CurrentPositionLocked();
  // The current position is already written, so it is valid even when this returns a failure for
  // the stop.
  if (pStop) return LargestOver(CollectBranches(), &IMediaSeeking::GetStopPosition, pStop);
  return S_OK;
}

HRESULT CGraphSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock lock(&m_graph.GraphLock());
  if (pEarliest) *pEarliest = 0;
  if (pLatest) return LargestOver(CollectBranches(), &IMediaSeeking::GetDuration, pLatest);
  return S_OK;
}

HRESULT CGraphSeeking::SetRate(double dRate) {
  CAutoLock lock(&m_graph.GraphLock());
  const Branches branches = CollectBranches();
  if (branches.empty()) return E_NOTIMPL;
  HRESULT firstFailure = S_OK;
  bool any = false;
  for (const auto& branch : branches) {
    const HRESULT hr = branch->SetRate(dRate);
    if (SUCCEEDED(hr))
      any = true;
    else if (SUCCEEDED(firstFailure))
      firstFailure = hr;
  }
  if (!any) return firstFailure;
  // The position goes on from where it is now, at the new rate.
  const LONGLONG now = CurrentPositionLocked();
  // Solves the position formula for the base, so now has to be read while m_dRate still holds the
  // old rate. With base 0, rate 1 and stream time 100, now is 100; at rate 2 the base becomes 100
  // - 200 = -100, and -100 + 100 * 2 is 100 again.
  m_rtBase = now - static_cast<LONGLONG>(static_cast<double>(m_graph.Control().StreamTime()) * dRate);
  m_dRate = dRate;
  return S_OK;
}

HRESULT CGraphSeeking::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  *pdRate = m_dRate;
  return S_OK;
}

HRESULT CGraphSeeking::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  CAutoLock lock(&m_graph.GraphLock());
  *pllPreroll = 0;
  // The result is dropped on purpose: when no branch answers, the 0 set above stands and is a
  // valid preroll.
  LargestOver(CollectBranches(), &IMediaSeeking::GetPreroll, pllPreroll);
  return S_OK;
}

LONGLONG CGraphSeeking::CurrentPositionLocked() {
  LONGLONG position = m_rtBase + static_cast<LONGLONG>(static_cast<double>(m_graph.Control().StreamTime()) * m_dRate);
  // Past the end of the stream the clock runs on, but the position stays at the stop position. A branch
  // that knows no stop (0) does not hold it.
  LONGLONG stop = 0;
  // The limit is never below m_rtBase, so a seek beyond the stop is not pulled back. With stop
  // 300, base 0 and 400 elapsed at rate 1 the position is 300; with base 500 it stays at 500.
  if (m_graph.Control().State() != State_Stopped &&
      SUCCEEDED(LargestOver(CollectBranches(), &IMediaSeeking::GetStopPosition, &stop)) && stop > 0)
    position = std::min(position, std::max(stop, m_rtBase));
  return position;
}

// The base is set first, so the position holds even if no branch can be sought. It calls
// SeekBranches directly, without AroundSeek, as the graph has already stopped. The null stop with
// AM_SEEKING_NoPositioning leaves the branches' stop positions alone.
void CGraphSeeking::OnStopped(LONGLONG position) {
  m_rtBase = position;
  const Branches branches = CollectBranches();
  if (branches.empty()) return;
  LONGLONG current = position;
  SeekBranches(branches, &current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
