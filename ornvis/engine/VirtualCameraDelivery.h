#pragma once
// The camera feed's hand-over to the virtual camera device: one frame of every standard size the device's
// clients ask for, the picture letterboxed into each (kept whole and centred, black bars around it).
#include "include/VirtualCameraControl.h"

// The standard sizes the device's clients ask for; bits past the 18 sizes name nothing and are dropped.
DWORD RequestedStandardSizes(IVirtualCameraControl* camera);

// The sizes of mask, in table order. Where the device lends its slots (IVirtualCameraSlots), each frame
// is made right in the slot: the picture resized into its region and the bars cleared, or for the frame's
// own size one copy; every byte of a slot is written once. Otherwise each size is made in a temporary and
// handed to the size's PutFrame operation, which copies it (a frame of its own size goes as it is). frame
// holds w x h 24-bit pixels; code is a valid resize method. A size whose slot cannot be had (held past the
// device's patience, or the device removed) misses this frame; the other sizes still get theirs.
void DeliverToVirtualCamera(IVirtualCameraControl* camera, DWORD mask, const BYTE* frame, LONG w, LONG h, int code);
