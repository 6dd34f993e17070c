/*
 * Finds the virtual camera among the system's capture devices by asking each device's object for
 * IVirtualCameraControl, whatever the device is called. One lookup returns that interface, the
 * other the device's friendly name. Each call enumerates afresh and keeps nothing, and COM must
 * already be initialised on the calling thread.
 */
#include "ornvis/engine/VirtualCameraLookup.h"

#include "ornvis/engine/DeviceProperty.h"
#include "platform/com/ClassTable.h"
#include "platform/com/CreateDevEnum.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {
IEnumMoniker* EnumerateCaptureDevices() {
  ICreateDevEnum* devEnum = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devEnum))))
    return nullptr;
  IEnumMoniker* monikers = nullptr;
  // S_FALSE (an empty category) comes without an enumerator.
  if (devEnum->CreateClassEnumerator(KSCATEGORY_CAPTURE, &monikers, 0) != S_OK) SafeRelease(monikers);
  devEnum->Release();
  return monikers;
}

// Binding creates the device's object just to question it. The control holds a reference of its
// own, so it outlives the release of object; the caller must release it.
IVirtualCameraControl* QueryControl(IMoniker* moniker) {
  IUnknown* object = nullptr;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object))) ||
      object == nullptr)
    return nullptr;
  IVirtualCameraControl* control = nullptr;
  if (FAILED(object->QueryInterface(IID_IVirtualCameraControl, reinterpret_cast<void**>(&control))))
    control = nullptr;
  object->Release();
  return control;
}

std::optional<std::string> ReadFriendlyName(IMoniker* moniker) {
  IPropertyBag* bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      bag == nullptr)
    return std::nullopt;
  std::string name = ReadTextProperty(bag, u"FriendlyName");
  bag->Release();
  // Unreadable or empty is no name: stored, it would hide nothing in the webcam list and a rename would
  // look for a device called "".
  if (name.empty()) return std::nullopt;
  return name;
}
}  // namespace

// Null covers a failed enumeration, an empty category and no match alike; otherwise the caller
// owns one reference.
IVirtualCameraControl* FindVirtualCameraControl() {
  IEnumMoniker* monikers = EnumerateCaptureDevices();
  if (monikers == nullptr) return nullptr;
  IVirtualCameraControl* control = nullptr;
  IMoniker* moniker = nullptr;
  // control is tested before Next, so a hit stops the walk without fetching a moniker that nobody
  // would release.
  while (control == nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
    control = QueryControl(moniker);
    moniker->Release();
  }
  monikers->Release();
  return control;
}

std::optional<std::string> ReadVirtualCameraName() {
  IEnumMoniker* monikers = EnumerateCaptureDevices();
  if (monikers == nullptr) return std::nullopt;
  std::optional<std::string> name;
  IMoniker* moniker = nullptr;
  while (!name && monikers->Next(1, &moniker, nullptr) == S_OK) {
    // The interface serves only as proof of identity here. A matching device without a readable
    // name leaves name unset, so the search goes on to the next one.
    if (IVirtualCameraControl* control = QueryControl(moniker)) {
      control->Release();
      name = ReadFriendlyName(moniker);
    }
    moniker->Release();
  }
  monikers->Release();
  return name;
}
