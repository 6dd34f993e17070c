/*
 * Walks a filter's pins by position, handing out counted pointers. Positions are remembered, not
 * pins, so if the filter renumbers its pins between calls, one may be missed or returned twice.
 */
#include "platform/dshow/base/EnumPins.h"

#include <new>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BasePin.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, int position)
    : CUnknown("CEnumPins", nullptr), m_pFilter(pFilter), m_Position(position) {
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::Create(CBaseFilter* pFilter, int position, IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  auto* pEnum = new (std::nothrow) CEnumPins(pFilter, position);
  if (pEnum == nullptr) return E_OUTOFMEMORY;
  return pEnum->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(ppEnum));
}

HRESULT CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (ppPins == nullptr) return E_POINTER;
  // When several pins are asked for, S_FALSE alone would not tell the caller how many entries were
  // filled.
  if (pcFetched == nullptr && cPins != 1) return E_POINTER;
  ULONG fetched = 0;
  while (fetched < cPins) {
    CBasePin* pPin = m_pFilter->GetPin(m_Position);
    if (pPin == nullptr) break;
    ++m_Position;
    ppPins[fetched] = pPin;
    // GetPin adds no reference; the one taken here belongs to the caller.
    pPin->AddRef();
    ++fetched;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins) {
  // Signed, because the filter may have lost pins since: count 1 at position 2 leaves -1. With
  // count 3 at position 1, two are left, so Skip(2) moves to 3 and Skip(3) returns S_FALSE.
  const long left = static_cast<long>(m_pFilter->GetPinCount()) - m_Position;
  if (static_cast<long>(cPins) > left) return S_FALSE;
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  m_Position = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) { return Create(m_pFilter, m_Position, ppEnum); }
