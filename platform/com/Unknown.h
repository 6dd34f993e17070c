#pragma once
// IUnknown: the root of every COM interface. Interfaces are pure abstract structs with methods in slot
// order and no virtual destructor, so the vtable slots match the platform's numbering.
#include "platform/base/Guid.h"

inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// Releases an interface pointer and clears it.
template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}
