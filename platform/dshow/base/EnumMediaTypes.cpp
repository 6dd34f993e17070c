/*
 * Walks a pin's media types by position. Next asks the pin for the type at m_Position and hands
 * out a copy, while Skip, Reset and Clone work from that same position.
 */
#include "platform/dshow/base/EnumMediaTypes.h"

#include <new>

#include "platform/dshow/base/BasePin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, int position)
    : CUnknown("CEnumMediaTypes", nullptr), m_pPin(pPin), m_Position(position) {
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::Create(CBasePin* pPin, int position, IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  auto* pEnum = new (std::nothrow) CEnumMediaTypes(pPin, position);
  if (pEnum == nullptr) return E_OUTOFMEMORY;
  return pEnum->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(ppEnum));
}

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (ppMediaTypes == nullptr) return E_POINTER;
  if (pcFetched == nullptr && cMediaTypes != 1) return E_POINTER;
  ULONG fetched = 0;
  HRESULT hr = S_OK;
  while (fetched < cMediaTypes) {
    CMediaType type;
    // Errors end the list just as its real end does. m_Position advances only after a successful
    // copy, so a type whose copy failed is offered again by the next call.
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
    AM_MEDIA_TYPE* pCopy = CreateMediaType(&type);
    if (pCopy == nullptr) {
      hr = E_OUTOFMEMORY;
      break;
    }
    ++m_Position;
    ppMediaTypes[fetched++] = pCopy;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  if (FAILED(hr) && fetched == 0) return hr;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  // Without this, a skip of 0 at the start would ask for position -1 and return S_FALSE.
  if (cMediaTypes == 0) return S_OK;
  // The position moves even when the result is S_FALSE. The test is on the last type skipped: with
  // three types and position 1, skipping 2 gives position 3, checks index 2 and returns S_OK.
  m_Position += static_cast<int>(cMediaTypes);
  CMediaType type;
  return m_pPin->GetMediaType(m_Position - 1, &type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Reset() {
  m_Position = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) { return Create(m_pPin, m_Position, ppEnum); }
