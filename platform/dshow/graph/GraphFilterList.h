#pragma once
// The filters of one graph with the names they were added under. Names are unique within the graph: a
// name already taken gets " 0001", " 0002", ... appended, as applications that add several filters of one
// kind under one name expect. The list holds a reference on every filter. Not locked: the graph holds its
// own lock around every call.
#include <string>
#include <vector>

#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"

class CGraphFilterList {
 public:
  struct Entry {
    CGraphRef<IBaseFilter> filter;
    std::u16string name;
  };

  // The name the filter would get: S_OK with the requested name, VFW_S_DUPLICATE_NAME with a numbered one,
  // VFW_E_DUPLICATE_NAME when every number is taken. A NULL name counts as "Filter".
  HRESULT ChooseName(LPCWSTR requested, std::u16string* chosen) const;
  void Add(IBaseFilter* filter, std::u16string name);
  bool Remove(IBaseFilter* filter);
  bool Contains(IBaseFilter* filter) const;
  CGraphRef<IBaseFilter> FindByName(const std::u16string& name) const;

  // The filters, most recently added first (the order in which the graph lists them).
  std::vector<CGraphRef<IBaseFilter>> Filters() const;
  bool Empty() const { return m_entries.empty(); }
  // Changes with every Add and Remove, so enumerators can tell they went out of date.
  unsigned Version() const { return m_version; }

 private:
  bool NameTaken(const std::u16string& name) const;

  std::vector<Entry> m_entries;
  unsigned m_version = 0;
};
