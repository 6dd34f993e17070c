/*
 * Keeps a graph's filter list and pin connections consistent under the graph's lock, and leaves
 * state, events, seeking and automatic connection to helper objects. A filter joins the graph
 * before it is listed; on the way out its connections are broken first, then it loses its clock
 * and its graph, and last its list entry. Direct connecting, reconnecting and rendering first
 * check that the pins belong to listed filters and that the graph is stopped. Destruction stops
 * the graph and takes all filters through the same removal steps.
 */
#include "platform/dshow/graph/FilterGraph.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/GraphConnector.h"
#include "platform/dshow/graph/GraphEnumFilters.h"
#include "platform/dshow/graph/GraphPins.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_FilterGraph, &CFilterGraph::Create);
  return true;
}();
}  // namespace

CFilterGraph::CFilterGraph()
    : m_events(PrimaryUnknown()), m_control(PrimaryUnknown(), *this), m_seeking(PrimaryUnknown(), *this) {}

// Runs in the destructor body, while the members and the graph's own methods can still be used by
// filters that call back.
CFilterGraph::~CFilterGraph() { TearDown(); }

HRESULT CFilterGraph::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateComObject<CFilterGraph>(riid, ppv);
}

// Interfaces served by a part are answered with a pointer to that member, the rest by the base.
// The event interfaces derive from IDispatch too, so the choice is fixed here: IDispatch means the
// control part.
void* CFilterGraph::FindInterface(REFIID riid) {
  if (riid == IID_IMediaControl || riid == IID_IDispatch) return static_cast<IMediaControl*>(&m_control);
  if (riid == IID_IMediaFilter || riid == IID_IPersist) return static_cast<IMediaFilter*>(&m_control);
  if (riid == IID_IMediaEventEx || riid == IID_IMediaEvent) return static_cast<IMediaEventEx*>(&m_events);
  if (riid == IID_IMediaEventSink) return static_cast<IMediaEventSink*>(&m_events);
  if (riid == IID_IMediaSeeking) return static_cast<IMediaSeeking*>(&m_seeking);
  return CUnknownImpl::FindInterface(riid);
}

void CFilterGraph::TearDown() {
  // The count is 0 here. Filters may take and drop references on the graph while they leave it (asking it
  // for its event sink, say); this one keeps those from deleting the graph a second time.
  AddRef();
  CAutoLock lock(&m_csGraph);
  m_control.Stop();
  // A copy, because Remove changes the list during the loop below; its references also keep each
  // filter alive past its own removal.
  const auto filters = m_filters.Filters();
  // All connections go before the first filter leaves, so none departs while a neighbour is still
  // connected to it.
  for (const auto& filter : filters) DisconnectFilter(filter.get());
  for (const auto& filter : filters) {
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.Remove(filter.get());
  }
  m_events.Clear();
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (pFilter == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (m_filters.Contains(pFilter)) return E_INVALIDARG;
  std::u16string name;
  const HRESULT hrName = m_filters.ChooseName(pName, &name);
  if (FAILED(hrName)) return hrName;
  // Joining comes before listing: a filter that refuses never enters the list, and nothing has to
  // be undone.
  const HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
  if (FAILED(hr)) return hr;
  m_filters.Add(pFilter, std::move(name));
  if (!IsStoppedLocked()) m_control.GiveClock(pFilter);
  // Hands back the result of choosing the name, so a success code other than S_OK reaches the
  // caller.
  return hrName;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (pFilter == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (!m_filters.Contains(pFilter)) return VFW_E_NOT_IN_GRAPH;
  if (!IsStoppedLocked()) {
    // Its neighbours stream on: a connected filter can only leave a stopped graph.
    for (const auto& pin : FilterPins(pFilter))
      if (IsPinConnected(pin.get())) return VFW_E_NOT_STOPPED;
    // In a graph that is not stopped, just a filter without connected pins gets this far, so
    // stopping it interrupts no neighbour.
    pFilter->Stop();
  }
  // The caller may hold no reference of its own: keep the filter alive until it has left.
  CGraphRef<IBaseFilter> keep = CGraphRef<IBaseFilter>::Share(pFilter);
  DisconnectFilter(pFilter);
  pFilter->SetSyncSource(nullptr);
  pFilter->JoinFilterGraph(nullptr, nullptr);
  m_filters.Remove(pFilter);
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  // The enumerator takes the lock for each fetch, not for its lifetime. The first callback reads
  // version and list under one lock, so they belong together; the second lets a later change be
  // noticed. The shared reference passed along keeps the graph, and with it the captured pointer,
  // alive.
  CGraphEnumFilters::Source source{[this](unsigned* version) {
                                     CAutoLock lock(&m_csGraph);
                                     *version = m_filters.Version();
                                     return m_filters.Filters();
                                   },
                                   [this] {
                                     CAutoLock lock(&m_csGraph);
                                     return m_filters.Version();
                                   }};
  *ppEnum = new CGraphEnumFilters(CGraphRef<IUnknown>::Share(PrimaryUnknown()), std::move(source));
  return S_OK;
}

// The result pointer is cleared before the name is checked, so a null name or an unknown one
// leaves null there. On success the caller owns the reference.
HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (ppFilter == nullptr) return E_POINTER;
  *ppFilter = nullptr;
  if (pName == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  CGraphRef<IBaseFilter> filter = m_filters.FindByName(pName);
  if (!filter) return VFW_E_NOT_FOUND;
  *ppFilter = filter.detach();
  return S_OK;
}

// A pin that reports no filter counts as outside the graph.
bool CFilterGraph::InGraphLocked(IPin* pin) const {
  CGraphRef<IBaseFilter> filter = PinFilter(pin);
  return filter && m_filters.Contains(filter.get());
}

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (!InGraphLocked(ppinOut) || !InGraphLocked(ppinIn)) return VFW_E_NOT_IN_GRAPH;
  if (!IsStoppedLocked()) return VFW_E_NOT_STOPPED;
  // Swapped pins are refused, not exchanged; ReconnectEx, by contrast, takes either end and sorts
  // out the direction itself.
  if (PinDirection(ppinOut) != PINDIR_OUTPUT || PinDirection(ppinIn) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) { return ReconnectEx(ppin, nullptr); }

HRESULT CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
  if (ppin == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (!InGraphLocked(ppin)) return VFW_E_NOT_IN_GRAPH;
  if (!IsStoppedLocked()) return VFW_E_NOT_STOPPED;
  CGraphRef<IPin> peer = ConnectedPeer(ppin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  const bool isOutput = PinDirection(ppin) == PINDIR_OUTPUT;
  IPin* out = isOutput ? ppin : peer.get();
  IPin* in = isOutput ? peer.get() : ppin;
  AM_MEDIA_TYPE previous{};
  // Copied while the pins are still connected, since a disconnected pin has no connection type to
  // give.
  const bool hadType = SUCCEEDED(out->ConnectionMediaType(&previous));
  // Disconnecting a pin clears its own end alone, so both sides have to be told.
  out->Disconnect();
  in->Disconnect();
  const HRESULT hr = out->Connect(in, pmt);
  // A refused new type must not leave the pins apart: they go back to the type they had.
  if (FAILED(hr) && hadType) out->Connect(in, &previous);
  if (hadType) FreeMediaType(previous);
  // Reports the outcome of the new connection even when the old type was restored: the caller
  // learns that its type was refused.
  return hr;
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (!InGraphLocked(ppin)) return VFW_E_NOT_IN_GRAPH;
  // Releases the given end alone; the peer needs a call of its own. The graph's state is not
  // tested here, so a refusal while streaming is up to the pin.
  return ppin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() { return m_control.SetDefaultSyncSource(); }

HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  CAutoLock lock(&m_csGraph);
  return CGraphConnector(this).Connect(ppinOut, ppinIn);
}

HRESULT CFilterGraph::Render(IPin* ppinOut) { return RenderEx(ppinOut, 0, nullptr); }

HRESULT CFilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
  // Flags other than 0x01 are refused: 0x03 leaves 0x02 after the mask and fails, while 0x01
  // leaves 0 and passes.
  if (pvContext != nullptr || (dwFlags & ~AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0) return E_INVALIDARG;
  if (pPinOut == nullptr) return E_POINTER;
  CAutoLock lock(&m_csGraph);
  if (!InGraphLocked(pPinOut)) return VFW_E_NOT_IN_GRAPH;
  if (!IsStoppedLocked()) return VFW_E_NOT_STOPPED;
  return CGraphConnector(this).Render(pPinOut, (dwFlags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0);
}

HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT CFilterGraph::Abort() { return S_OK; }
HRESULT CFilterGraph::ShouldOperationContinue() { return S_OK; }
HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }

void CFilterGraph::DisconnectFilter(IBaseFilter* filter) {
  for (const auto& pin : FilterPins(filter)) {
    // The peer is fetched before either side lets go, because the pin cannot name it afterwards;
    // the reference keeps it valid through both calls.
    CGraphRef<IPin> peer = ConnectedPeer(pin.get());
    if (!peer) continue;
    peer->Disconnect();
    pin->Disconnect();
  }
}
