/*
 * Serves a category's devices as a COM moniker enumerator. A static initialiser registers Create
 * with the class table; CreateClassEnumerator then takes a listing of the category at the time of
 * the call and hands it, shared and read-only, to a new CDeviceEnumMoniker.
 */
#include "platform/dshow/graph/SystemDeviceEnum.h"

#include <exception>

#include "platform/com/ClassTable.h"
#include "platform/dshow/graph/DeviceCategoryList.h"
#include "platform/dshow/graph/DeviceEnumMoniker.h"

namespace {
std::shared_ptr<const DeviceListing> TakeListing(REFCLSID category) {
  auto listing = std::make_shared<DeviceListing>();
  for (DeviceEntry& entry : ListDeviceCategory(category))
    listing->push_back(std::make_shared<const DeviceEntry>(std::move(entry)));
  return listing;
}

// Exists for its side effect: the initialiser runs at load time, before any code asks for the
// class by its CLSID.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_SystemDeviceEnum, &CSystemDeviceEnum::Create);
  return true;
}();
}  // namespace

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                 DWORD /*dwFlags*/) {
  if (ppEnumMoniker == nullptr) return E_POINTER;
  *ppEnumMoniker = nullptr;
  std::shared_ptr<const DeviceListing> listing;
  // Exceptions must not cross a COM method, so any standard one from building the listing is
  // reported as E_OUTOFMEMORY.
  try {
    listing = TakeListing(clsidDeviceClass);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  // As on the platform: an empty category is not an error, but there is no enumerator either.
  if (listing->empty()) return S_FALSE;
  return CreateComObject<CDeviceEnumMoniker>(IID_IEnumMoniker, reinterpret_cast<void**>(ppEnumMoniker),
                                             std::move(listing), std::size_t{0});
}

HRESULT CSystemDeviceEnum::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateComObject<CSystemDeviceEnum>(riid, ppv);
}
