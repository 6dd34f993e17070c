/*
 * Resets VARIANTs and frees the one owned value they can carry.
 */
#include "platform/com/Variant.h"

void VariantInit(VARIANT* pvarg) {
  if (pvarg != nullptr) pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      // Cleared so that no freed address stays in the union.
      pvarg->bstrVal = nullptr;
      break;
    case VT_EMPTY:
    case VT_I4:
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}
