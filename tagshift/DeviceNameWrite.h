#pragma once
// Renames a device the way the system's device enumeration shows it: through the property bag of the
// first device of a category whose "FriendlyName" equals the old name exactly.
#include <string>

#include "platform/base/Guid.h"

enum class DeviceRenameStep {
  Renamed,
  CreateEnumerator,  // the system device enumerator could not be created
  EnumerateCategory, // the category could not be enumerated
  WriteName,         // the first equal device refused the new name
  NoSuchDevice,      // no device has the old name (also: an empty category)
};

struct DeviceRenameOutcome {
  DeviceRenameStep step;
  HRESULT hr;  // the failing call's result; S_OK for Renamed and NoSuchDevice
};

// Walks the category in enumeration order; a device whose property bag cannot be opened is passed over,
// one whose name cannot be read counts as unnamed. Only the first equal device is written, whatever the
// write's outcome.
DeviceRenameOutcome RenameFirstDeviceNamed(REFGUID category, const std::string& oldName, const std::string& newName);
