#pragma once
// IClassFactory: what an in-process server hands out per class to create its objects.
#include "platform/com/Unknown.h"

inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");

struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;  // slot 3
  virtual HRESULT LockServer(BOOL fLock) = 0;                                             // slot 4
};
