#pragma once
// What the system device enumerator lists per category comes from providers: the registry provider
// lists filter instances registered under "CLSID\{category}\Instance"; a device stand-in registers its
// own provider for its category. The enumerator asks every provider of a category, in registration order.
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Guid.h"

struct DeviceEntry {
  std::string friendlyName;  // property "FriendlyName"
  std::string description;   // property "Description"; empty: the property is absent
  std::string devicePath;    // property "DevicePath"; empty: the property is absent
  // Creates the device's object and queries it for riid (IMoniker::BindToObject).
  std::function<HRESULT(REFIID riid, void** ppv)> bind;
  // Gives the device a new "FriendlyName" (IPropertyBag::Write); empty for a device whose name is fixed.
  std::function<HRESULT(const std::string& name)> rename = {};
};

using DeviceCategoryProvider = std::function<std::vector<DeviceEntry>()>;

// Returns a token for UnregisterDeviceCategoryProvider.
int RegisterDeviceCategoryProvider(REFGUID category, DeviceCategoryProvider provider);
void UnregisterDeviceCategoryProvider(int token);
