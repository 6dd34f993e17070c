/*
 * Creates the filter with its single pin and offers each interface query to the pin first, falling
 * back to the base filter.
 */
#include "filters/stillcast/StillcastSource.h"

#include <new>

CUnknown* CStillcastSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CStillcastSource(pUnk, phr);
  // A null m_pPin is how the constructor shows that the pin's allocation failed.
  if (filter == nullptr || filter->m_pPin == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

CStillcastSource::CStillcastSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource("Ornvis Image Filter", pUnk, CLSID_OrnStillcastSource) {
  m_pPin = new (std::nothrow) CStillcastSourceOutPin(phr, this);
}

HRESULT CStillcastSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (m_pPin != nullptr && m_pPin->QueryFilterInterface(riid, ppv) == S_OK) return S_OK;
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}
