/*
 * Moves a filter between stopped, paused and running by walking its connected pins, and keeps the
 * clock, name and graph link it is given. JoinFilterGraph sets the name and the event sink and
 * SetSyncSource the clock; Pause, Run and Stop then pass a change of state to the pins and record
 * the new state last. NotifyEvent, ReconnectPin and StreamTime work in the other direction, from
 * the filter to its graph or clock, and answer an error while that is not set.
 */
#include "platform/dshow/base/BaseFilter.h"

#include <algorithm>

#include "platform/dshow/base/BasePin.h"
#include "platform/dshow/base/EnumPins.h"

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

CBaseFilter::~CBaseFilter() { SafeRelease(m_pClock); }

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer serves all three.
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClsID) {
  if (pClsID == nullptr) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  // Pins are told only on a real change: stopping a stopped filter touches none of them and
  // returns S_OK.
  if (m_State != State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pPin = GetPin(i);
      if (pPin == nullptr || !pPin->IsConnected()) continue;
      // Every pin gets its Inactive even after one failed, so none keeps streaming.
      const HRESULT hrPin = pPin->Inactive();
      if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
    }
  }
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Coming from running, no pin is called and only the state changes; the next Run calls the pins
  // again with its new start time.
  if (m_State == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pPin = GetPin(i);
      if (pPin == nullptr || !pPin->IsConnected()) continue;
      const HRESULT hr = pPin->Active();
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Set before the pins run, so a pin asking for StreamTime inside its Run already measures from
  // the new start. A Run while running updates it too, without calling the pins.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Through the virtual Pause, so a derived filter's own pause work (starting threads) happens.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pPin = GetPin(i);
      if (pPin == nullptr || !pPin->IsConnected()) continue;
      const HRESULT hr = pPin->Run(tStart);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  *State = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // AddRef comes before Release, so setting the clock already held cannot drop its last reference
  // in between. NULL leaves the filter without a clock.
  if (pClock != nullptr) pClock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  // The caller gets a reference of its own to release; without a clock it gets NULL and still
  // S_OK.
  if (m_pClock != nullptr) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  return CEnumPins::Create(this, 0, ppEnum);
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (Id == nullptr || ppPin == nullptr) return E_POINTER;
  *ppPin = nullptr;
  CAutoLock lock(m_pLock);
  const std::u16string_view wanted(Id);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pPin = GetPin(i);
    if (pPin != nullptr && pPin->Name() == wanted) {
      *ppPin = pPin;
      // The pin leaves with a reference for the caller. When two pins share a name, the one with
      // the lower index is found.
      pPin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  // One place is kept for the closing zero, so a longer name is cut: with MAX_FILTER_NAME at 128,
  // at most 127 characters are copied.
  const std::size_t length = std::min<std::size_t>(m_strName.size(), MAX_FILTER_NAME - 1);
  std::copy_n(m_strName.data(), length, pInfo->achName);
  pInfo->achName[length] = 0;
  pInfo->pGraph = m_pGraph;
  if (m_pGraph != nullptr) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  // Neither the graph nor its sink is held: the graph holds this filter, and a reference back would keep
  // both alive for ever.
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph != nullptr) {
    IMediaEventSink* pSink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
      m_pSink = pSink;
      // Gives back the reference QueryInterface added, which leaves m_pSink weak.
      pSink->Release();
    }
  }
  m_strName = (pGraph != nullptr && pName != nullptr) ? std::u16string(pName) : std::u16string();
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/) { return E_NOTIMPL; }

BOOL CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // Read once into a local, so the test and the call use the same pointer even if JoinFilterGraph
  // changes m_pSink meanwhile.
  IMediaEventSink* pSink = m_pSink;
  if (pSink == nullptr) return E_NOTIMPL;
  // The graph counts EC_COMPLETE per renderer, so it must know which filter sent it.
  if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return pSink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
  IFilterGraph* pGraph = m_pGraph;
  if (pGraph == nullptr) return E_NOINTERFACE;
  IFilterGraph2* pGraph2 = nullptr;
  // Only ReconnectEx can take the wanted type; with plain Reconnect below, pmt is not used.
  if (SUCCEEDED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&pGraph2)))) {
    const HRESULT hr = pGraph2->ReconnectEx(pPin, pmt);
    pGraph2->Release();
    return hr;
  }
  return pGraph->Reconnect(pPin);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
  CAutoLock lock(m_pLock);
  if (m_pClock == nullptr) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  const HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // In units of 100 ns: a clock at 5,000,000 and a start of 3,000,000 give 2,000,000, or 0.2 s
  // into the stream. Before the start time the result is negative.
  rtStream = now - m_tStart;
  return S_OK;
}
