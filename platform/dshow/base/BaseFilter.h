#pragma once
// CBaseFilter: the state machine, clock, graph membership and pin enumeration every filter shares. A filter
// derives from it, owns its pins and answers GetPinCount/GetPin; the base class drives the pins through
// state changes:
//   Pause from stopped  calls Active on every connected pin (the first failure is returned, state unchanged);
//   Run from stopped    goes through the (virtual) Pause first, then calls Run(tStart) on connected pins;
//   Stop                calls Inactive on every connected pin and always ends stopped (the first failure
//                       is returned).
// Every method that changes or reads the state takes the filter lock given at construction (recursive).
// The graph joined is held without a reference (the graph holds the filter), and so is its event sink.
#include <atomic>
#include <string>

#include "platform/com/CUnknown.h"
#include "platform/dshow/core/CritSec.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter and IPersist, then CUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  HRESULT GetClassID(CLSID* pClsID) override;

  // IMediaFilter
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // IBaseFilter
  // An enumerator that asks GetPinCount/GetPin at each step, so pins made or dropped later are seen.
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  // By pin name; VFW_E_NOT_FOUND.
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // The pins; GetPin answers NULL for an index out of range.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  BOOL IsActive();
  BOOL IsStopped();
  FILTER_STATE State() { return m_State; }
  CCritSec* pStateLock() { return m_pLock; }

  // Passes an event to the graph's event sink; an EC_COMPLETE carries this filter as its second parameter.
  // E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  // The graph joined (no reference added); NULL outside a graph.
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Asks the graph to reconnect a pin of this filter, with pmt when the graph offers ReconnectEx.
  // E_NOINTERFACE outside a graph.
  HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);
  // Current stream time (clock time minus the start time of Run); VFW_E_NO_CLOCK without a clock.
  HRESULT StreamTime(REFERENCE_TIME& rtStream);

 protected:
  // Read without the lock by streaming threads (pins checking whether they may stream).
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // one reference held
  REFERENCE_TIME m_tStart = 0;          // the start time given to Run
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_strName;  // the name the graph gave this filter
  IFilterGraph* m_pGraph = nullptr;      // weak
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // weak; NotifyEvent reads it on streaming threads
};
