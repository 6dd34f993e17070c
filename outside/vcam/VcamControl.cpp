/*
 * Makes reference-counted control objects, each over its own opening of the device, and hands out
 * their two interfaces.
 */
#include "outside/vcam/VcamControl.h"

#include <new>

HRESULT CVcamControl::CreateInstance(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  auto device = CVirtualCameraDevice::Open(&hr);
  if (!device) return hr;
  auto* control = new (std::nothrow) CVcamControl(std::move(device));
  if (!control) return E_OUTOFMEMORY;
  // The count starts at 0, so this reference keeps the object alive during the query. If riid is
  // not supported, the Release below takes the count from 1 to 0 and deletes it; otherwise the
  // caller's reference remains.
  control->AddRef();
  hr = control->QueryInterface(riid, ppv);
  control->Release();
  return hr;
}

HRESULT CVcamControl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IVirtualCameraControl) {
    *ppv = static_cast<IVirtualCameraControl*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IVirtualCameraSlots) {
    *ppv = static_cast<IVirtualCameraSlots*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CVcamControl::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG CVcamControl::Release() {
  const ULONG count = m_cRef.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}
