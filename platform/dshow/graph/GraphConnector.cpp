/*
 * Links an output pin to a given input pin or to a renderer by a depth-first search over
 * registered filters. Each level inserts a candidate that may take the pin's types and goes on
 * from that filter's unconnected outputs; Connect needs one output to reach the target, Render
 * needs all of them rendered. m_added records the insertions so that a dead end can be rolled back
 * to a mark, and m_chain holds the classes on the current path so that a chain does not repeat
 * one. Both are empty again when a public call returns.
 */
#include "platform/dshow/graph/GraphConnector.h"

#include <algorithm>

#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/dshow/graph/GraphTopology.h"

namespace {
// Filters inserted between two pins at most: enough for a decoder followed by a converter.
constexpr int kMaxDepth = 3;

// GUID_NULL in a registration is a wildcard: a video major type with a GUID_NULL subtype takes
// every video subtype. This holds for the registered side only.
bool TypeMatches(const RegisteredMediaType& registered, const AM_MEDIA_TYPE& offered) {
  return (registered.majorType == GUID_NULL || registered.majorType == offered.majortype) &&
         (registered.subType == GUID_NULL || registered.subType == offered.subtype);
}

// A registered input pin takes one of the offered types. A pin that offers no types, or a registration
// that lists none, leaves the question to the connection attempt.
bool InputAccepts(const RegisteredFilter& filter, const std::vector<MediaTypePtr>& offered) {
  for (const RegisteredPin& pin : filter.pins) {
    if (pin.output) continue;
    if (offered.empty() || pin.mediaTypes.empty()) return true;
    for (const RegisteredMediaType& registered : pin.mediaTypes)
      for (const MediaTypePtr& type : offered)
        if (TypeMatches(registered, *type)) return true;
  }
  return false;
}

bool HasRegisteredOutput(const RegisteredFilter& filter) {
  return std::any_of(filter.pins.begin(), filter.pins.end(), [](const RegisteredPin& p) { return p.output; });
}

// A null in is allowed, which is how Render checks its single pin.
HRESULT CheckPins(IPin* out, IPin* in) {
  if (out == nullptr) return E_POINTER;
  if (PinDirection(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (in != nullptr && PinDirection(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (IsPinConnected(out) || (in != nullptr && IsPinConnected(in))) return VFW_E_ALREADY_CONNECTED;
  return S_OK;
}
}  // namespace

HRESULT CGraphConnector::Connect(IPin* out, IPin* in) {
  if (out == nullptr || in == nullptr) return E_POINTER;
  HRESULT hr = CheckPins(out, in);
  if (FAILED(hr)) return hr;
  // A direct connection that fails for a reason other than the types (a pin outside the graph, a running
  // graph) is not a question intelligent connect can answer.
  hr = m_graph->ConnectDirect(out, in, nullptr);
  if (SUCCEEDED(hr) || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED) return hr;
  // Depth starts at 1 because the direct attempt has just been made; ConnectVia repeats it only
  // from depth 2 on.
  hr = ConnectVia(out, in, 1);
  if (FAILED(hr)) UndoTo(0);
  // The graph keeps the filters of a successful call; only the references for undoing are dropped,
  // so the next call starts with an empty list.
  m_added.clear();
  return hr;
}

HRESULT CGraphConnector::Render(IPin* out, bool existingRenderersOnly) {
  if (out == nullptr) return E_POINTER;
  HRESULT hr = CheckPins(out, nullptr);
  if (FAILED(hr)) return hr;
  hr = RenderVia(out, 0, existingRenderersOnly);
  if (FAILED(hr)) UndoTo(0);
  m_added.clear();
  return hr;
}

HRESULT CGraphConnector::ConnectVia(IPin* out, IPin* in, int depth) {
  if (depth > 1 && SUCCEEDED(m_graph->ConnectDirect(out, in, nullptr))) return S_OK;
  // The direct attempt comes before this limit. With kMaxDepth 3, an output of the third inserted
  // filter, tried at depth 4, may still reach the input pin, but no fourth filter is added.
  if (depth > kMaxDepth) return VFW_E_CANNOT_CONNECT;
  for (const Candidate& candidate : Candidates(out)) {
    if (!candidate.hasOutputs) continue;  // a renderer cannot lead on to the input pin
    const size_t mark = m_added.size();
    CGraphRef<IBaseFilter> filter = InsertCandidate(out, candidate);
    if (!filter) continue;
    // On the chain only while its outputs are explored, so deeper levels skip this class but
    // another branch can use it again.
    m_chain.push_back(candidate.clsid);
    bool connected = false;
    for (const auto& next : FilterPins(filter.get(), PINDIR_OUTPUT)) {
      if (!IsPinConnected(next.get()) && SUCCEEDED(ConnectVia(next.get(), in, depth + 1))) {
        connected = true;
        break;
      }
    }
    m_chain.pop_back();
    if (connected) return S_OK;
    // The mark was taken before the insertion, so this removes the candidate together with
    // everything added behind it.
    UndoTo(mark);
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT CGraphConnector::RenderVia(IPin* out, int depth, bool existingRenderersOnly) {
  if (ConnectToExistingRenderer(out)) return S_OK;
  // Depth starts at 0 here: up to three filters are inserted, at depths 0 to 2, and a registered
  // renderer counts as one of them. At depth 3 only a renderer already in the graph will do.
  if (depth >= kMaxDepth) return VFW_E_CANNOT_RENDER;
  for (const Candidate& candidate : Candidates(out)) {
    if (existingRenderersOnly && !candidate.hasOutputs) continue;
    const size_t mark = m_added.size();
    CGraphRef<IBaseFilter> filter = InsertCandidate(out, candidate);
    if (!filter) continue;
    // A renderer ends the stream; a transform must have every output rendered in turn.
    m_chain.push_back(candidate.clsid);
    // Starts true so that a filter without output pins succeeds as soon as its input is connected.
    bool rendered = true;
    for (const auto& next : FilterPins(filter.get(), PINDIR_OUTPUT)) {
      if (!IsPinConnected(next.get()) && FAILED(RenderVia(next.get(), depth + 1, existingRenderersOnly))) {
        rendered = false;
        break;
      }
    }
    m_chain.pop_back();
    if (rendered) return S_OK;
    UndoTo(mark);
  }
  return VFW_E_CANNOT_RENDER;
}

bool CGraphConnector::ConnectToExistingRenderer(IPin* out) {
  CGraphRef<IEnumFilters> filters;
  if (FAILED(m_graph->EnumFilters(filters.put()))) return false;
  CGraphRef<IBaseFilter> filter;
  while (filters->Next(1, filter.put(), nullptr) == S_OK) {
    if (IsRenderer(filter.get()) && ConnectToFreeInput(out, filter.get())) return true;
  }
  return false;
}

CGraphRef<IBaseFilter> CGraphConnector::InsertCandidate(IPin* out, const Candidate& candidate) {
  CGraphRef<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void())))
    return {};
  if (FAILED(m_graph->AddFilter(filter.get(), candidate.name.c_str()))) return {};
  // Recorded before connecting, so that when no input accepts the connection UndoTo can take out
  // just this filter.
  m_added.push_back(filter);
  if (!ConnectToFreeInput(out, filter.get())) {
    UndoTo(m_added.size() - 1);
    return {};
  }
  return filter;
}

bool CGraphConnector::ConnectToFreeInput(IPin* out, IBaseFilter* filter) {
  for (const auto& pin : FilterPins(filter, PINDIR_INPUT)) {
    if (!IsPinConnected(pin.get()) && SUCCEEDED(m_graph->ConnectDirect(out, pin.get(), nullptr))) return true;
  }
  return false;
}

std::vector<CGraphConnector::Candidate> CGraphConnector::Candidates(IPin* out) {
  const std::vector<MediaTypePtr> offered = PinMediaTypes(out);
  std::vector<Candidate> candidates;
  EnsureSystemFiltersRegistered();
  for (const RegisteredFilter& filter : ListRegisteredFilters(MERIT_DO_NOT_USE + 1)) {
    if (std::find(m_chain.begin(), m_chain.end(), filter.clsid) != m_chain.end()) continue;
    if (!InputAccepts(filter, offered)) continue;
    candidates.push_back({filter.clsid, Utf8ToUtf16(filter.name), HasRegisteredOutput(filter)});
  }
  return candidates;
}

void CGraphConnector::UndoTo(size_t mark) {
  while (m_added.size() > mark) {
    // The list's reference keeps the filter alive until the graph has let go of it.
    m_graph->RemoveFilter(m_added.back().get());
    m_added.pop_back();
  }
}
