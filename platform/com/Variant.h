#pragma once
// VARIANT, in the part the system uses: property-bag values that are empty, text or a 32-bit integer.
// The layout is the platform's 64-bit one (type tag, three reserved words, a 16-byte value area), so a
// VARIANT can pass between modules unchanged.
#include <cstddef>

#include "platform/com/Bstr.h"

using VARTYPE = WORD;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);

// The platform's largest value: a record pointer and its type information. It only sizes the value area.
struct VARIANT_RECORD {
  void* pvRecord;
  void* pRecInfo;
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BSTR bstrVal;
    VARIANT_RECORD record;
  };
};
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8);

// Sets the type to VT_EMPTY; whatever was there is not freed.
void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (the BSTR of VT_BSTR) and leaves it VT_EMPTY. S_OK, E_INVALIDARG for NULL,
// DISP_E_BADVARTYPE for a type this layer does not know (the variant is then left as it was).
HRESULT VariantClear(VARIANT* pvarg);
