#pragma once
// Finds the product's virtual camera device among the capture devices.
#include "include/VirtualCameraControl.h"

// The first capture device whose object answers IVirtualCameraControl, with a reference the caller owns;
// NULL when there is none or any step of the lookup fails.
IVirtualCameraControl* FindVirtualCameraControl();
