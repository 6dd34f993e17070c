#pragma once
// Creating and removing the device. The device exists exactly while its shared object exists.
#include "platform/base/WinTypes.h"

// Creates the device with mask 0, run request 0, no frames and the default friendly name. S_OK when
// created, S_FALSE when a device of ours already existed (it is left as it is), a failure otherwise: also
// when what carries the name is no device of this layout (VCAM_E_BADLAYOUT) or not ours (access denied).
HRESULT CreateVirtualCameraDevice();

// Removes the device. Processes that still map it see it as removed from then on. S_OK when removed,
// S_FALSE when there was none.
HRESULT DestroyVirtualCameraDevice();
