#pragma once
// The system device enumerator (CLSID_SystemDeviceEnum): lists a category's devices as monikers. It is a
// built-in class: CoCreateInstance(CLSID_SystemDeviceEnum, ...) creates it.
#include "platform/com/CreateDevEnum.h"
#include "platform/com/UnknownImpl.h"

class CSystemDeviceEnum : public CUnknownImpl<ComInterface<ICreateDevEnum, IID_ICreateDevEnum>> {
 public:
  HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) override;

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);
};
