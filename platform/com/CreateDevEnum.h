#pragma once
// ICreateDevEnum: the system device enumerator's interface, created through CLSID_SystemDeviceEnum.
#include "platform/com/Moniker.h"

inline constexpr IID IID_ICreateDevEnum = MakeGuid("29840822-5B84-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_SystemDeviceEnum = MakeGuid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");

struct ICreateDevEnum : public IUnknown {
  // One moniker per device of the category. A category without devices answers S_FALSE and sets
  // *ppEnumMoniker to NULL: callers must test for S_OK, not SUCCEEDED. dwFlags is accepted and ignored.
  virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                        DWORD dwFlags) = 0;  // slot 3
};
