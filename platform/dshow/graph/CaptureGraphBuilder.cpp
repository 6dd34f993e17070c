/*
 * Finds interfaces and pins in a filter graph and links a source to a sink through the graph's own
 * Connect and Render. FindPin filters pins with PinMatches; SourcePin uses it to get the first
 * free output, which RenderStream passes on to ConnectToFilter or Render. FindInterface instead
 * runs one CInterfaceSearch over the start filter, its pins and then their connected neighbours.
 * RenderStream needs m_graph, filled by SetFiltergraph or the first GetFiltergraph; the two Find
 * methods work without it.
 */
#include "platform/dshow/graph/CaptureGraphBuilder.h"

#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/GraphPinCategory.h"
#include "platform/dshow/graph/GraphPins.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &CCaptureGraphBuilder::Create);
  return true;
}();

bool PinMatches(IPin* pin, PIN_DIRECTION dir, const GUID* pCategory, const GUID* pType, bool unconnected) {
  if (PinDirection(pin) != dir) return false;
  if (pCategory != nullptr && PinCategory(pin) != *pCategory) return false;
  if (unconnected && IsPinConnected(pin)) return false;
  return PinCarriesMajorType(pin, pType);
}

// One FindInterface search: every object is asked once, whichever way the walk reaches it.
class CInterfaceSearch {
 public:
  CInterfaceSearch(REFIID riid, void** ppint) : m_riid(riid), m_ppint(ppint) {}

  // An object seen before counts as a miss: had it answered riid, the search would have ended
  // then. On success the reference that QueryInterface put in the caller's pointer belongs to the
  // caller.
  bool Ask(IUnknown* object) {
    if (object == nullptr || !m_asked.insert(object).second) return false;
    return SUCCEEDED(object->QueryInterface(m_riid, m_ppint));
  }

  // The filters and pins downstream of an output pin, nearest first.
  bool Downstream(IPin* out) {
    CGraphRef<IPin> in = ConnectedPeer(out);
    if (!in) return false;
    if (Ask(in.get())) return true;
    CGraphRef<IBaseFilter> filter = PinFilter(in.get());
    // The input pin is asked before this check, the filter behind it after. When two branches meet
    // in one filter, both input pins are asked but its outputs are followed only once, which also
    // ends the recursion if the links form a loop.
    if (!filter || !m_walked.insert(filter.get()).second) return false;
    if (Ask(filter.get())) return true;
    // Depth first: the whole branch behind the first output is searched before the second output
    // is asked.
    for (const auto& next : FilterPins(filter.get(), PINDIR_OUTPUT))
      if (Ask(next.get()) || Downstream(next.get())) return true;
    return false;
  }

  // The filters and pins upstream of an input pin, nearest first.
  bool Upstream(IPin* in) {
    CGraphRef<IPin> out = ConnectedPeer(in);
    if (!out) return false;
    if (Ask(out.get())) return true;
    CGraphRef<IBaseFilter> filter = PinFilter(out.get());
    if (!filter || !m_walked.insert(filter.get()).second) return false;
    if (Ask(filter.get())) return true;
    for (const auto& next : FilterPins(filter.get(), PINDIR_INPUT))
      if (Ask(next.get()) || Upstream(next.get())) return true;
    return false;
  }

  // Marks the filter the search starts from, whose pins FindInterface handles itself, so that a
  // walk leading back to it stops there.
  void Start(IBaseFilter* filter) { m_walked.insert(filter); }

 private:
  REFIID m_riid;
  void** m_ppint;
  std::set<IUnknown*> m_asked;
  std::set<IBaseFilter*> m_walked;
};
}  // namespace

HRESULT CCaptureGraphBuilder::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateComObject<CCaptureGraphBuilder>(riid, ppv);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* pfg) {
  if (pfg == nullptr) return E_POINTER;
  // A graph made by GetFiltergraph also counts as set, so a caller with its own graph has to pass
  // it before asking for one.
  if (m_graph) return E_UNEXPECTED;
  m_graph = CGraphRef<IGraphBuilder>::Share(pfg);
  return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** ppfg) {
  if (ppfg == nullptr) return E_POINTER;
  *ppfg = nullptr;
  // The new graph stays in m_graph, so later calls hand out the same one, each time with a
  // reference for the caller.
  if (!m_graph) {
    const HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.put_void());
    if (FAILED(hr)) return hr;
  }
  *ppfg = CGraphRef<IGraphBuilder>(m_graph).detach();
  return S_OK;
}

HRESULT CCaptureGraphBuilder::SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**, IFileSinkFilter**) {
  return E_NOTIMPL;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                            void** ppint) {
  if (ppint == nullptr) return E_POINTER;
  *ppint = nullptr;
  if (pf == nullptr) return E_POINTER;
  const bool upstreamOnly = pCategory != nullptr && *pCategory == LOOK_UPSTREAM_ONLY;
  const bool downstreamOnly = pCategory != nullptr && *pCategory == LOOK_DOWNSTREAM_ONLY;
  // The LOOK_ values name a direction, not a kind of pin; left in as a category they would be
  // compared with each pin's own.
  const GUID* pinCategory = (pCategory != nullptr && !upstreamOnly && !downstreamOnly) ? pCategory : nullptr;

  CInterfaceSearch search(riid, ppint);
  search.Start(pf);
  if (search.Ask(pf)) return S_OK;
  std::vector<CGraphRef<IPin>> outputs;
  std::vector<CGraphRef<IPin>> inputs;
  // All eligible pins are asked before any link is followed, so an interface on the second output
  // wins over one on the filter behind the first. pType narrows only these starting pins, not what
  // the walks then reach.
  for (const auto& pin : FilterPins(pf)) {
    const bool output = PinDirection(pin.get()) == PINDIR_OUTPUT;
    if (pinCategory != nullptr && (!output || !PinMatches(pin.get(), PINDIR_OUTPUT, pinCategory, pType, false)))
      continue;
    if ((output && upstreamOnly) || (!output && downstreamOnly)) continue;
    if (pinCategory == nullptr && !PinCarriesMajorType(pin.get(), pType)) continue;
    if (search.Ask(pin.get())) return S_OK;
    (output ? outputs : inputs).push_back(pin);
  }
  if (!upstreamOnly)
    for (const auto& pin : outputs)
      if (search.Downstream(pin.get())) return S_OK;
  if (pinCategory == nullptr && !downstreamOnly)
    for (const auto& pin : inputs)
      if (search.Upstream(pin.get())) return S_OK;
  return E_NOINTERFACE;
}

HRESULT CCaptureGraphBuilder::FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                                      BOOL fUnconnected, int num, IPin** ppPin) {
  if (ppPin == nullptr) return E_POINTER;
  *ppPin = nullptr;
  if (pSource == nullptr) return E_POINTER;
  CGraphRef<IBaseFilter> filter;
  if (FAILED(pSource->QueryInterface(IID_IBaseFilter, filter.put_void()))) {
    CGraphRef<IPin> pin;
    if (FAILED(pSource->QueryInterface(IID_IPin, pin.put_void()))) return E_NOINTERFACE;
    if (num != 0 || !PinMatches(pin.get(), pindir, pCategory, pType, fUnconnected != FALSE)) return E_FAIL;
    *ppPin = pin.detach();
    return S_OK;
  }
  for (const auto& pin : FilterPins(filter.get())) {
    if (!PinMatches(pin.get(), pindir, pCategory, pType, fUnconnected != FALSE)) continue;
    // Only matching pins count down: with num 1 the first match lowers it to 0 and the second is
    // returned.
    if (num-- == 0) {
      *ppPin = CGraphRef<IPin>(pin).detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

CGraphRef<IPin> CCaptureGraphBuilder::SourcePin(IUnknown* pSource, const GUID* pCategory, const GUID* pType) {
  CGraphRef<IPin> pin;
  FindPin(pSource, PINDIR_OUTPUT, pCategory, pType, TRUE, 0, pin.put());
  return pin;
}

HRESULT CCaptureGraphBuilder::ConnectToFilter(IPin* out, IBaseFilter* filter) {
  // Stays the answer when the filter has no free input; otherwise the code of the last failed
  // attempt is returned.
  HRESULT hr = VFW_E_CANNOT_CONNECT;
  for (const auto& in : FilterPins(filter, PINDIR_INPUT)) {
    if (IsPinConnected(in.get())) continue;
    hr = m_graph->Connect(out, in.get());
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                           IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) {
  if (pSource == nullptr) return E_POINTER;
  if (!m_graph) return E_UNEXPECTED;
  CGraphRef<IPin> out = SourcePin(pSource, pCategory, pType);
  if (!out) return E_FAIL;
  if (pfCompressor != nullptr) {
    const HRESULT hr = ConnectToFilter(out.get(), pfCompressor);
    if (FAILED(hr)) return hr;
    // pCategory and pType describe the source's pin only, so the first free output of pfCompressor
    // is looked up without them.
    out = SourcePin(pfCompressor, nullptr, nullptr);
    if (!out) return E_FAIL;
  }
  if (pfRenderer != nullptr) return ConnectToFilter(out.get(), pfRenderer);
  return m_graph->Render(out.get());
}

HRESULT CCaptureGraphBuilder::ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*,
                                            WORD, WORD) {
  return E_NOTIMPL;
}

HRESULT CCaptureGraphBuilder::AllocCapFile(LPCOLESTR, DWORDLONG) { return E_NOTIMPL; }

HRESULT CCaptureGraphBuilder::CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) {
  return E_NOTIMPL;
}
