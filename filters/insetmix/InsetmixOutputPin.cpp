/*
 * Limits the output connection to the input's current type, so nothing is accepted until the input
 * is connected.
 */
#include "filters/insetmix/InsetmixOutputPin.h"

#include "platform/dshow/core/DShowErrors.h"

CInsetmixOutputPin::CInsetmixOutputPin(CTransInPlaceFilter* pFilter, HRESULT* phr)
    : CTransInPlaceOutputPin("Insetmix output pin", pFilter, phr, u"Output") {}

// Bypasses the in-place pin's own enumeration, which would list the upstream pin's types instead
// of the filter's.
HRESULT CInsetmixOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) { return CBasePin::EnumMediaTypes(ppEnum); }

HRESULT CInsetmixOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransInPlaceInputPin* pInput = m_pTIPFilter->InputPin();
  if (pInput == nullptr || !pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_pTIPFilter->CheckTransform(&pInput->CurrentMediaType(), pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return CTransInPlaceOutputPin::CheckMediaType(pmt);
}
