/*
 * Builds the filter around one pin, passing the screen factory on to it, and lets that pin answer
 * interface queries before the base filter does.
 */
#include "filters/screenline/ScreenlineSource.h"

#include <new>
#include <utility>

#include "filters/screenline/DisplayGrabber.h"

CUnknown* CScreenlineSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return Create(pUnk, phr, CDisplayGrabber::Connect);
}

CScreenlineSource* CScreenlineSource::Create(LPUNKNOWN pUnk, HRESULT* phr, ScreenGrabberFactory factory) {
  auto* filter = new (std::nothrow) CScreenlineSource(pUnk, phr, std::move(factory));
  // The constructor cannot return a failed pin allocation, so a null m_pPin is checked here; the
  // filter is still returned then.
  if (filter == nullptr || filter->m_pPin == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

CScreenlineSource::CScreenlineSource(LPUNKNOWN pUnk, HRESULT* phr, ScreenGrabberFactory factory)
    : CSource("Ornvis Desktop Filter", pUnk, CLSID_OrnScreenlineSource) {
  m_pPin = new (std::nothrow) CScreenlineSourceOutPin(phr, this, std::move(factory));
}

HRESULT CScreenlineSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (m_pPin != nullptr && m_pPin->QueryFilterInterface(riid, ppv) == S_OK) return S_OK;
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}
