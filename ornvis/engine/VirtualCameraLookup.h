#pragma once
// Finds the product's virtual camera device among the capture devices.
#include <optional>
#include <string>

#include "include/VirtualCameraControl.h"

// The first capture device whose object answers IVirtualCameraControl, with a reference the caller owns;
// NULL when there is none or any step of the lookup fails.
IVirtualCameraControl* FindVirtualCameraControl();

// The device's own "FriendlyName" as the device list shows it now (it may have been renamed from outside
// the program); nothing when there is no device or its name cannot be read or is empty.
std::optional<std::string> ReadVirtualCameraName();
