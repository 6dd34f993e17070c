/*
 * Answers both sides of the pin category question: the first two functions query a pin from
 * outside, the last two let a pin implement its replies. GetPinCategoryProperty relies on
 * QueryPinCategorySupport, so both refuse the same sets and properties.
 */
#include "platform/dshow/graph/GraphPinCategory.h"

#include <cstring>

#include "platform/dshow/graph/GraphPins.h"

std::optional<GUID> PinCategory(IPin* pin) {
  CGraphRef<IKsPropertySet> properties;
  if (pin == nullptr || FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.put_void()))) return std::nullopt;
  GUID category{};
  DWORD returned = 0;
  // A success code alone is not enough: a shorter reply would leave part of the GUID at zero, so
  // it counts as no category.
  if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                             &returned)) ||
      returned < sizeof category)
    return std::nullopt;
  return category;
}

bool PinCarriesMajorType(IPin* pin, const GUID* majorType) {
  if (majorType == nullptr) return true;
  AM_MEDIA_TYPE connected{};
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
    const bool same = connected.majortype == *majorType;
    // ConnectionMediaType hands over a format block, so it is released on both outcomes of the
    // comparison.
    FreeMediaType(connected);
    return same;
  }
  for (const MediaTypePtr& type : PinMediaTypes(pin))
    if (type->majortype == *majorType) return true;
  return false;
}

HRESULT GetPinCategoryProperty(REFGUID category, REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData,
                               DWORD cbPropData, DWORD* pcbReturned) {
  const HRESULT hr = QueryPinCategorySupport(guidPropSet, dwPropID, nullptr);
  if (FAILED(hr)) return hr;
  if (pPropData == nullptr && pcbReturned == nullptr) return E_POINTER;
  // Written before the buffer is checked: a caller with 8 bytes gets E_UNEXPECTED but still learns
  // that 16 are needed.
  if (pcbReturned != nullptr) *pcbReturned = sizeof(GUID);
  // Without a buffer the caller only asked for the size.
  if (pPropData == nullptr) return S_OK;
  if (cbPropData < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(pPropData, &category, sizeof(GUID));
  return S_OK;
}

HRESULT QueryPinCategorySupport(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pTypeSupport != nullptr) *pTypeSupport = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}
