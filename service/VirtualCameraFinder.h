#pragma once
// The virtual camera device, as the launcher finds it once at start.
#include "include/VirtualCameraControl.h"

// The first capture device whose object answers IVirtualCameraControl, with a reference the caller owns;
// NULL when there is none.
IVirtualCameraControl* FindVirtualCameraDevice();
