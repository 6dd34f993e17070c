/*
 * Negotiates and keeps the link between two pins. Connect settles on a type through AgreeMediaType
 * and TryMediaTypes; a type worth trying goes to AttemptConnection, which calls the other pin's
 * ReceiveConnection. Both sides run the same virtual checks in the same order and roll back on
 * failure. m_Connected marks the result: it holds a counted reference to the peer and, outside the
 * destructor, changes under m_pLock. Nested calls take that lock again, so it must be recursive.
 */
#include "platform/dshow/base/BasePin.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/EnumMediaTypes.h"

namespace {

// A general refusal of a type says nothing the caller can use; a specific failure code does.
bool IsGeneralFailure(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

// The filter pointer is stored without a reference: the filter owns the pin, and a counted pointer
// back would keep both alive for ever.
CBasePin::CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* /*phr*/,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_strName(pName != nullptr ? pName : u""),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter) {}

CBasePin::~CBasePin() {
  // A pin is normally disconnected before its filter goes; a connection left over must not leak the peer.
  SafeRelease(m_Connected);
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

BOOL CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (pReceivePin == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  // A derived pin that sets m_bCanReconnectWhenActive may be connected while its filter is active.
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
  const CMediaType type(*pmt);
  return AgreeMediaType(pReceivePin, &type);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 enumerates the receiving pin's types unless this pin's are to be tried first.
    const bool peerTypes = (pass == 0) != (m_bTryMyTypesFirst != FALSE);
    // With m_bTryMyTypesFirst FALSE, pass 0 gives true != false, the peer's types, and pass 1
    // gives false != false, this pin's own; with TRUE the two swap.
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = peerTypes ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
    // A side that cannot enumerate is passed over, so the other side's types still get their turn.
    if (FAILED(hr) || pEnum == nullptr) continue;
    hr = TryMediaTypes(pReceivePin, pmt, pEnum);
    pEnum->Release();
    if (SUCCEEDED(hr)) return S_OK;
    if (!IsGeneralFailure(hr)) hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = S_OK;
  for (;;) {
    AM_MEDIA_TYPE* pOffered = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &pOffered, &fetched) != S_OK || pOffered == nullptr) {
      // The end of the list and a failing Next are treated alike.
      return hrFailure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : hrFailure;
    }
    // Copied so that the task-memory record can be freed at once, whatever the attempt returns.
    const CMediaType offered(*pOffered);
    DeleteMediaType(pOffered);
    if (pmt == nullptr || offered.MatchesPartial(pmt)) {
      hr = AttemptConnection(pReceivePin, &offered);
      // Keeps the first specific failure: after E_FAIL, E_OUTOFMEMORY and then another specific
      // code, E_OUTOFMEMORY is reported.
      if (FAILED(hr) && SUCCEEDED(hrFailure) && !IsGeneralFailure(hr)) hrFailure = hr;
    } else {
      hr = VFW_E_NO_ACCEPTABLE_TYPES;
    }
    if (hr == S_OK) return S_OK;
  }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  CAutoLock lock(m_pLock);
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    // A derived CheckConnect may have acquired something before it failed, so BreakConnect runs
    // although no peer was stored; overrides must cope with that.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  if (hr == S_OK) {
    // Stored and counted before SetMediaType and ReceiveConnection, so overrides and calls back
    // from the peer already find this pin connected.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
      hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return hr;
        // The peer accepted in ReceiveConnection and counts itself connected, so it has to be told
        // to let go.
        pReceivePin->Disconnect();
      }
    }
  } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
    // Success codes other than S_OK are refusals too: S_FALSE from CheckMediaType ends up here,
    // while E_OUTOFMEMORY, for instance, is returned unchanged.
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Undo whatever CheckConnect, SetMediaType or the peer's callbacks set up.
  BreakConnect();
  // Released after BreakConnect, so an override can still reach the peer through m_Connected.
  SafeRelease(m_Connected);
  return hr;
}

HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType type(*pmt);
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
    return hr;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // On this side the reference goes first and BreakConnect runs with m_Connected already null, so
  // an override must test the pointer before using it.
  SafeRelease(m_Connected);
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  // m_bCanReconnectWhenActive does not loosen this check; DisconnectInternal is the call that
  // ignores the state.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  CAutoLock lock(m_pLock);
  if (m_Connected == nullptr) return S_FALSE;
  // If BreakConnect fails, the peer stays stored and the pin still counts as connected. On success
  // only this side is undone: the peer is not told and needs a Disconnect of its own.
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  SafeRelease(m_Connected);
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (pPin == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected == nullptr) {
    // Zeroed so that a caller who frees the record regardless does not follow stray pointers.
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  m_pFilter->AddRef();
  // One place is kept for the terminator, so a longer name is cut to MAX_PIN_NAME - 1 characters.
  const std::size_t length = std::min<std::size_t>(m_strName.size(), MAX_PIN_NAME - 1);
  std::copy_n(m_strName.data(), length, pInfo->achName);
  pInfo->achName[length] = 0;
  pInfo->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (pPinDir == nullptr) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (Id == nullptr) return E_POINTER;
  // Includes the terminator: a two-character name takes (2 + 1) * sizeof(WCHAR) bytes. The caller
  // frees the block with CoTaskMemFree.
  const std::size_t bytes = (m_strName.size() + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*Id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*Id, m_strName.c_str(), bytes);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  const CMediaType type(*pmt);
  const HRESULT hr = CheckMediaType(&type);
  // For this query a refusal is an answer, not an error, so failure codes turn into S_FALSE.
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  return CEnumMediaTypes::Create(this, 0, ppEnum);
}

HRESULT CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  const HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

// CEnumMediaTypes::Next ends its list on any code but S_OK, so a pin without an override
// enumerates as empty.
HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) { return S_OK; }
