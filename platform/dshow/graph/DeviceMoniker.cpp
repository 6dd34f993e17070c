/*
 * Presents one listed device as a moniker. Binding it to an object runs the device's own bind
 * function; binding it to storage creates a property bag from the same shared entry. Bind contexts
 * and left-hand monikers are ignored, and the other IMoniker methods answer E_NOTIMPL.
 */
#include "platform/dshow/graph/DeviceMoniker.h"

#include <exception>

#include "platform/com/PropertyBag.h"
#include "platform/dshow/graph/DevicePropertyBag.h"

CDeviceMoniker::CDeviceMoniker(std::shared_ptr<const DeviceEntry> device) : m_device(std::move(device)) {}

HRESULT CDeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) {
  if (ppvResult == nullptr) return E_POINTER;
  *ppvResult = nullptr;
  // An empty std::function throws when called, so a device without a bind function is answered
  // here.
  if (!m_device->bind) return E_FAIL;
  // The provider's code must not throw into the caller, which only understands result codes.
  try {
    const HRESULT hr = m_device->bind(riidResult, ppvResult);
    // Cleared again in case the provider wrote to it before failing, so a failure code does not
    // come with a pointer.
    if (FAILED(hr)) *ppvResult = nullptr;
    return hr;
  } catch (const std::exception&) {
    *ppvResult = nullptr;
    return E_FAIL;
  }
}

HRESULT CDeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) {
  if (ppvObj == nullptr) return E_POINTER;
  *ppvObj = nullptr;
  // Only the device's properties can be had as storage: another interface, even IID_IUnknown, is
  // refused before a bag is made.
  if (riid != IID_IPropertyBag) return E_NOINTERFACE;
  return CreateComObject<CDevicePropertyBag>(riid, ppvObj, m_device);
}

// What follows is never called by the system.
HRESULT CDeviceMoniker::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::IsDirty() { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Load(IStream*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Save(IStream*, BOOL) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::GetSizeMax(ULONGLONG*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::ComposeWith(IMoniker*, BOOL, IMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Enum(BOOL, IEnumMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::IsEqual(IMoniker*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Hash(DWORD*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::IsRunning(IBindCtx*, IMoniker*, IMoniker*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::Inverse(IMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::CommonPrefixWith(IMoniker*, IMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::RelativePathTo(IMoniker*, IMoniker**) { return E_NOTIMPL; }
// With neither a display name nor a parser for one, a device cannot be saved as text and turned
// back into a moniker through this class.
HRESULT CDeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) { return E_NOTIMPL; }
HRESULT CDeviceMoniker::IsSystemMoniker(DWORD*) { return E_NOTIMPL; }
