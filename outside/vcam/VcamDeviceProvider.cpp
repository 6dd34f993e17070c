#include "outside/vcam/VcamDeviceProvider.h"

#include <string>

#include "outside/vcam/VcamControl.h"
#include "outside/vcam/VcamShmName.h"

std::vector<DeviceEntry> EnumerateVirtualCameraDevices() {
  auto device = CVirtualCameraDevice::Open();
  if (!device) return {};
  DeviceEntry entry;
  if (FAILED(device->GetFriendlyName(&entry.friendlyName))) entry.friendlyName = kVcamDefaultName;
  entry.devicePath = VcamShmName();
  // The bind maps the device anew, so the object it hands out does not depend on this listing's view.
  entry.bind = [](REFIID riid, void** ppv) { return CVcamControl::CreateInstance(riid, ppv); };
  // A rename goes to the device itself, so every process's listing shows the new name from then on.
  entry.rename = [](const std::string& name) {
    HRESULT hr = S_OK;
    auto target = CVirtualCameraDevice::Open(&hr);
    return target ? target->SetFriendlyName(name) : hr;
  };
  return {std::move(entry)};
}
