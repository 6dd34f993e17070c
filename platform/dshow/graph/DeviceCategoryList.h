#pragma once
// What the system device enumerator lists for a category: the filter instances registered for it in the
// registry first, then the entries of each provider registered for it, in registration order.
#include <vector>

#include "platform/dshow/graph/DeviceCategory.h"

std::vector<DeviceEntry> ListDeviceCategory(REFGUID category);
