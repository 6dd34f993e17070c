/*
 * Walks a private copy of the graph's filter list and compares version numbers before Next or Skip
 * moves on, so a changed graph is noticed.
 */
#include "platform/dshow/graph/GraphEnumFilters.h"

#include "platform/dshow/core/DShowErrors.h"

CGraphEnumFilters::CGraphEnumFilters(CGraphRef<IUnknown> owner, Source source)
    : m_owner(std::move(owner)), m_source(std::move(source)) {
  m_filters = m_source.snapshot(&m_version);
}

HRESULT CGraphEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
  if (ppFilter == nullptr || (pcFetched == nullptr && cFilters != 1)) return E_POINTER;
  if (pcFetched) *pcFetched = 0;
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cFilters && m_position < m_filters.size()) {
    ppFilter[fetched++] = CGraphRef<IBaseFilter>(m_filters[m_position++]).detach();
  }
  if (pcFetched) *pcFetched = fetched;
  // With 3 filters and the position at 2, asking for 2 hands out 1 filter and returns S_FALSE.
  return fetched == cFilters ? S_OK : S_FALSE;
}

HRESULT CGraphEnumFilters::Skip(ULONG cFilters) {
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const size_t left = m_filters.size() - m_position;
  // Skipping too far stops at the end: with 3 filters and the position at 1, Skip(5) leaves it at
  // 3.
  if (cFilters > left) {
    m_position = m_filters.size();
    return S_FALSE;
  }
  m_position += cFilters;
  return S_OK;
}

HRESULT CGraphEnumFilters::Reset() {
  m_filters = m_source.snapshot(&m_version);
  m_position = 0;
  return S_OK;
}

HRESULT CGraphEnumFilters::Clone(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  auto* clone = new CGraphEnumFilters(m_owner, m_source);
  // The clone continues where this one stands, over the same list.
  clone->m_filters = m_filters;
  // The constructor took its own snapshot; carrying over this version along with the list makes
  // the clone of an out-of-sync enumerator out of sync too.
  clone->m_version = m_version;
  clone->m_position = m_position;
  *ppEnum = clone;
  return S_OK;
}
