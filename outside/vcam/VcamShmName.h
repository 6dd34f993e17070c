#pragma once
// The name of the device's shared-memory object.
#include <string>
#include <string_view>

// The shm name of "OrnvisVCam" (or of another object of the device, such as the one it is built in), under
// the platform's one name rule, so that tests running side by side each have a device of their own.
// Empty when the platform's prefix makes no valid name.
std::string VcamShmName(std::string_view objectName = "OrnvisVCam");

// The file that stands for a shm object of that name (shm objects live in /dev/shm on Linux); used to
// publish a fully initialised object under its final name in one step.
std::string VcamShmPath(const std::string& shmName);
