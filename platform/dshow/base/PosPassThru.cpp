/*
 * Answers IMediaSeeking calls by passing them to the pin at the other end of the given pin's
 * connection. Most methods only check their pointer and hand a lambda to Forward, which gets the
 * peer's interface from GetPeerSeeking, runs the lambda and releases the interface. The peer is
 * looked up again for each call and not cached, so a changed connection takes effect at once.
 * CreatePosPassThru builds the object for an outer object to aggregate.
 */
#include "platform/dshow/base/PosPassThru.h"

#include <new>

CPosPassThru::CPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
  // A constructor has no return value, so the failure goes through phr; CreatePosPassThru reads it
  // and deletes the object.
  if (pPin == nullptr && phr != nullptr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The cast picks the IMediaSeeking part of the object. With two base classes the parts have
  // different addresses, and a wrong one would send calls through the wrong vtable.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On S_OK the caller owns one reference and must release it. On failure *ppMS is null, and
// whatever the cause the code is E_NOTIMPL: a peer answering E_NOINTERFACE is reported the same
// way as an unconnected pin.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
  *ppMS = nullptr;
  if (m_pPin == nullptr) return E_NOTIMPL;
  IPin* pConnected = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&pConnected)) || pConnected == nullptr) return E_NOTIMPL;
  const HRESULT hr = pConnected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
  // The interface just obtained carries its own reference, so the one on the pin can go on both
  // paths, before the result is looked at.
  pConnected->Release();
  if (FAILED(hr) || *ppMS == nullptr) {
    *ppMS = nullptr;
    return E_NOTIMPL;
  }
  return S_OK;
}

// The peer's result comes back unchanged, S_FALSE included. Without a peer the lambda does not
// run, so the caller's output variables stay as they were. The lambdas capture by reference, which
// holds because they run before Forward returns.
template <class Call>
HRESULT CPosPassThru::Forward(Call call) {
  IMediaSeeking* pMS = nullptr;
  HRESULT hr = GetPeerSeeking(&pMS);
  if (FAILED(hr)) return hr;
  hr = call(pMS);
  pMS->Release();
  return hr;
}

HRESULT CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetCapabilities(pCapabilities); });
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->CheckCapabilities(pCapabilities); });
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->IsFormatSupported(pFormat); });
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->QueryPreferredFormat(pFormat); });
}

HRESULT CPosPassThru::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetTimeFormat(pFormat); });
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->IsUsingTimeFormat(pFormat); });
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->SetTimeFormat(pFormat); });
}

HRESULT CPosPassThru::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetDuration(pDuration); });
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetStopPosition(pStop); });
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetCurrentPosition(pCurrent); });
}

// Only the target is checked here. A null format is a valid argument that stands for the current
// format, so it is left to the peer.
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  return Forward(
      [&](IMediaSeeking* p) { return p->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat); });
}

// Whether a pointer is needed depends on its flags, so the peer judges it: with dwStopFlags 0, for
// example, CSourceSeeking accepts a null pStop.
HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
  return Forward([&](IMediaSeeking* p) { return p->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags); });
}

HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return Forward([&](IMediaSeeking* p) { return p->GetPositions(pCurrent, pStop); });
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return Forward([&](IMediaSeeking* p) { return p->GetAvailable(pEarliest, pLatest); });
}

// A rate of 0.0 is refused before the peer is looked up, so it gives E_INVALIDARG even on an
// unconnected pin. Other values, negative ones included, are for the peer to judge.
HRESULT CPosPassThru::SetRate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  return Forward([&](IMediaSeeking* p) { return p->SetRate(dRate); });
}

HRESULT CPosPassThru::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetRate(pdRate); });
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  return Forward([&](IMediaSeeking* p) { return p->GetPreroll(pllPreroll); });
}

HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL /*bRenderer*/, IPin* pPin, IUnknown** ppPassThru) {
  if (ppPassThru == nullptr) return E_POINTER;
  *ppPassThru = nullptr;
  HRESULT hr = S_OK;
  auto* pPassThru = new (std::nothrow) CPosPassThru("CPosPassThru", pAgg, &hr, pPin);
  if (pPassThru == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // No reference has been handed out yet, so a plain delete is right here. With the constructor
    // above this path is taken when pPin is null.
    delete pPassThru;
    return hr;
  }
  *ppPassThru = pPassThru->GetNonDelegatingUnknown();
  (*ppPassThru)->AddRef();
  return S_OK;
}
