#pragma once
// What a pin is for and what it carries, as the capture graph builder asks it: the pin category comes
// through the pin's IKsPropertySet (property set AMPROPSETID_Pin, property AMPROPERTY_PIN_CATEGORY, a
// 16-byte GUID such as PIN_CATEGORY_CAPTURE); the media type from the connection or the types it lists.
#include <optional>

#include "platform/dshow/core/FilterInterfaces.h"

inline constexpr IID IID_IKsPropertySet = MakeGuid("31EFAC30-515C-11D0-A9AA-00AA0061BE93");
inline constexpr GUID AMPROPSETID_Pin = MakeGuid("9B00F101-1567-11D1-B3F1-00AA003761C5");
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeHResult(0x80070490u);  // from ERROR_NOT_FOUND
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeHResult(0x80070492u);   // from ERROR_SET_NOT_FOUND

struct IKsPropertySet : IUnknown {
  virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                      DWORD cbPropData) = 0;  // 3
  virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                      DWORD cbPropData, DWORD* pcbReturned) = 0;                                 // 4
  virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;  // 5
};

// A pin's side of IKsPropertySet when all it tells is its category, read only: Get and QuerySupported
// answer for AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY and refuse every other set or property.
HRESULT GetPinCategoryProperty(REFGUID category, REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData,
                               DWORD cbPropData, DWORD* pcbReturned);
HRESULT QueryPinCategorySupport(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport);

// The pin's category; nullopt for a pin that does not tell.
std::optional<GUID> PinCategory(IPin* pin);
// The pin carries major type *majorType: its connection's type when connected, else one of the types it
// lists. A NULL majorType matches every pin.
bool PinCarriesMajorType(IPin* pin, const GUID* majorType);
