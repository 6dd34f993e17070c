#pragma once
// Creating and removing the device. The device exists exactly while its shm object exists.
#include "platform/base/WinTypes.h"

// Creates the device with mask 0, run request 0, no frames and the default friendly name. S_OK when
// created, S_FALSE when a device of that name already existed (it is left as it is), a failure otherwise.
HRESULT CreateVirtualCameraDevice();

// Removes the device. Processes that still map it see it as removed from then on. S_OK when removed,
// S_FALSE when there was none.
HRESULT DestroyVirtualCameraDevice();
