#pragma once
// CBasePin: a pin's connection protocol and its share of the filter's life.
//
// A pin has no life of its own: AddRef and Release go to the filter's count, so a pin handed out stays
// valid while anyone holds it (even after the filter has dropped it from its list) and the filter, which
// owns and deletes its pins, lives as long. QueryInterface answers IPin and IQualityControl.
//
// Connect (on the output side):
//   with a complete media type, one AttemptConnection with it; otherwise AgreeMediaType tries the types
//   of the receiving pin, then this pin's own (or the other way round with m_bTryMyTypesFirst), each type
//   matching the partial one given.
//   AttemptConnection: CheckConnect, CheckMediaType, SetMediaType, the peer's ReceiveConnection,
//   CompleteConnect. Any failure undoes what was done: BreakConnect runs and the peer is released; a
//   refused type reads VFW_E_TYPE_NOT_ACCEPTED unless CheckMediaType gave a more specific failure.
// ReceiveConnection (on the input side): CheckConnect, CheckMediaType, SetMediaType, CompleteConnect,
//   undone the same way on failure.
// Connect, ReceiveConnection and Disconnect need a stopped filter (VFW_E_NOT_STOPPED).
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/CUnknown.h"
#include "platform/dshow/core/CritSec.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/MediaType.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The filter's count.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT QueryId(LPWSTR* Id) override;
  // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  // An enumerator over GetMediaType(0, 1, ...), asked at each step.
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  // Keeps the segment; derived pins pass it on.
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  HRESULT Notify(IBaseFilter* pSender, Quality q) override;
  HRESULT SetSink(IQualityControl* piqc) override;

  // The protocol's steps, for derived pins to refine.
  // Refuses a peer of the same direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // Keeps the connection type.
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // The types this pin offers: S_OK for each position, VFW_S_NO_MORE_ITEMS past the last, E_INVALIDARG
  // below 0. None by default.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  // Breaks the connection whatever the state (the graph's own teardown); S_FALSE when not connected.
  virtual HRESULT DisconnectInternal();

  // Called by the filter on state changes, connected pins only.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  BOOL IsConnected() const { return m_Connected != nullptr; }
  // The peer, without a reference added.
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const;
  CMediaType& CurrentMediaType() { return m_mt; }
  LPCWSTR Name() const { return m_strName.c_str(); }
  CBaseFilter* Filter() const { return m_pFilter; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  std::u16string m_strName;
  IPin* m_Connected = nullptr;  // one reference held while connected
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<BOOL> m_bRunTimeError{FALSE};  // set on the streaming thread, cleared by state changes
  BOOL m_bCanReconnectWhenActive = FALSE;
  BOOL m_bTryMyTypesFirst = FALSE;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;  // weak, as the platform keeps it
  CMediaType m_mt;                      // the connection type
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = INT64_MAX;
  double m_dRate = 1.0;
};
