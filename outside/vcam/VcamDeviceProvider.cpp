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
  return {std::move(entry)};
}
