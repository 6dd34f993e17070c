/*
 * Looks up a pin's category through its property set, and tests whether a pin carries a given
 * major type.
 */
#include "platform/dshow/GraphPinCategory.h"

#include "platform/dshow/GraphPins.h"

std::optional<GUID> PinCategory(IPin* pin) {
  CGraphRef<IKsPropertySet> properties;
  if (pin == nullptr || FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.put_void()))) return std::nullopt;
  GUID category{};
  DWORD returned = 0;
  if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                             &returned)) ||
      returned < sizeof category)
    return std::nullopt;
  return category;
}

bool PinCarriesMajorType(IPin* pin, const GUID* majorType) {
  if (majorType == nullptr) return true;
  AM_MEDIA_TYPE connected{};
  // A connected pin is judged by its agreed type alone; the types it offers count only when no
  // connection type can be had.
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
    const bool same = connected.majortype == *majorType;
    FreeMediaType(connected);
    return same;
  }
  for (const MediaTypePtr& type : PinMediaTypes(pin))
    if (type->majortype == *majorType) return true;
  return false;
}
