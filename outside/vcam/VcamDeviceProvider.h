#pragma once
// What the system device enumerator lists for KSCATEGORY_CAPTURE on behalf of the virtual camera device.
#include <vector>

#include "platform/dshow/graph/DeviceCategory.h"

// No entry while the device is absent (one shm_open to find that out: the camera feed asks on every frame
// until a device appears). Otherwise one entry named by the device's friendly name, whose bind maps the
// device and hands out its control object; writing its "FriendlyName" renames the device.
std::vector<DeviceEntry> EnumerateVirtualCameraDevices();
