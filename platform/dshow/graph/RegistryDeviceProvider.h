#pragma once
// The registry's part of every category: filter instances registered under HKEY_CLASSES_ROOT
// "CLSID\{category}\Instance\{clsid}" with the values "FriendlyName" and "CLSID" (both REG_SZ). Binding
// such an entry creates its class with CoCreateInstance.
#include <vector>

#include "platform/dshow/graph/DeviceCategory.h"

// Instances in the order the registry enumerates them; an instance without a usable class id (neither the
// "CLSID" value nor the key's name parses as one) is left out.
std::vector<DeviceEntry> ListRegisteredFilterInstances(REFGUID category);
