#pragma once
// The enumerator IFilterGraph::EnumFilters hands out. It lists the filters as they were when it was made
// (or last Reset); once the graph gains or loses a filter, Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC until
// Reset, so a caller that removes filters while walking them starts again instead of skipping one.
#include <functional>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"

class CGraphEnumFilters : public CUnknownImpl<ComInterface<IEnumFilters, IID_IEnumFilters>> {
 public:
  // What the enumerator asks of its graph: the filters with the version they belong to, and the version
  // now. Both are called on the caller's thread and lock the graph themselves.
  struct Source {
    std::function<std::vector<CGraphRef<IBaseFilter>>(unsigned* version)> snapshot;
    std::function<unsigned()> version;
  };

  // owner keeps the graph alive as long as the enumerator is.
  CGraphEnumFilters(CGraphRef<IUnknown> owner, Source source);

  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cFilters) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFilters** ppEnum) override;

 private:
  bool InSync() const { return m_source.version() == m_version; }

  CGraphRef<IUnknown> m_owner;
  Source m_source;
  std::vector<CGraphRef<IBaseFilter>> m_filters;
  unsigned m_version = 0;
  size_t m_position = 0;
};
