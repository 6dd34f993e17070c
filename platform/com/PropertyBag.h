#pragma once
// IPropertyBag: named values of an object, read into VARIANTs (device monikers describe their device
// with it: "FriendlyName", "Description", "DevicePath").
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr IID IID_IPropertyBag = MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
inline constexpr IID IID_IErrorLog = MakeGuid("3127CA40-446E-11CE-8135-00AA004BB851");

// Only passed through; nothing here reports into it.
struct IErrorLog;

struct IPropertyBag : public IUnknown {
  // pVar->vt on entry is the type wanted (VT_EMPTY: the stored type). The caller owns what is returned
  // and frees it with VariantClear.
  virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;  // slot 3
  virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;                       // slot 4
};
