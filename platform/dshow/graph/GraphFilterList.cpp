/*
 * Keeps a graph's filters in the order they were added and picks a free name for each new one. A
 * caller first asks ChooseName and then hands the result to Add, which itself checks neither the
 * name nor whether the filter is already listed. Add and a successful Remove raise the version
 * that enumerators compare.
 */
#include "platform/dshow/graph/GraphFilterList.h"

#include <algorithm>
#include <cstdio>

#include "platform/dshow/core/DShowErrors.h"

namespace {
constexpr size_t kMaxNameChars = MAX_FILTER_NAME - 1;  // the terminator needs the last slot
constexpr int kMaxSuffix = 9999;
constexpr size_t kSuffixChars = 5;  // " 0001"

std::u16string Suffix(int n) {
  // Four digits hold up to kMaxSuffix, so the text is 5 characters plus the terminator and fits
  // the 8 bytes.
  char text[8];
  std::snprintf(text, sizeof text, " %04d", n);
  return std::u16string(text, text + kSuffixChars);
}
}  // namespace

bool CGraphFilterList::NameTaken(const std::u16string& name) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
}

HRESULT CGraphFilterList::ChooseName(LPCWSTR requested, std::u16string* chosen) const {
  std::u16string base = requested ? std::u16string(requested) : std::u16string(u"Filter");
  if (base.size() > kMaxNameChars) base.resize(kMaxNameChars);
  if (!NameTaken(base)) {
    *chosen = base;
    return S_OK;
  }
  // The number goes at the end, so a long name gives up its tail to make room for it.
  if (base.size() > kMaxNameChars - kSuffixChars) base.resize(kMaxNameChars - kSuffixChars);
  // If "Filter" and "Filter 0001" are taken, n = 2 gives "Filter 0002". The base was shortened
  // beforehand, so no candidate exceeds kMaxNameChars.
  for (int n = 1; n <= kMaxSuffix; ++n) {
    std::u16string candidate = base + Suffix(n);
    if (!NameTaken(candidate)) {
      *chosen = std::move(candidate);
      return VFW_S_DUPLICATE_NAME;
    }
  }
  return VFW_E_DUPLICATE_NAME;
}

void CGraphFilterList::Add(IBaseFilter* filter, std::u16string name) {
  m_entries.push_back({CGraphRef<IBaseFilter>::Share(filter), std::move(name)});
  ++m_version;
}

bool CGraphFilterList::Remove(IBaseFilter* filter) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.filter.get() == filter; });
  // An unknown filter leaves the version alone, so enumerators stay valid.
  if (it == m_entries.end()) return false;
  m_entries.erase(it);
  ++m_version;
  return true;
}

bool CGraphFilterList::Contains(IBaseFilter* filter) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.filter.get() == filter; });
}

CGraphRef<IBaseFilter> CGraphFilterList::FindByName(const std::u16string& name) const {
  for (const Entry& e : m_entries)
    if (e.name == name) return e.filter;
  return {};
}

std::vector<CGraphRef<IBaseFilter>> CGraphFilterList::Filters() const {
  std::vector<CGraphRef<IBaseFilter>> filters;
  filters.reserve(m_entries.size());
  // Add appends, so walking backwards yields the newest first. Each copied CGraphRef keeps its
  // filter alive independently of the list.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) filters.push_back(it->filter);
  return filters;
}
