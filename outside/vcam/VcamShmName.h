#pragma once
// Where the device's shared-memory object lives.
#include <string>
#include <string_view>

// The file of "OrnvisVCam" (or of another object of the device, such as the one it is built in) under the
// platform's one name rule: in the user's own runtime folder, so each user has a device of their own and
// tests running side by side each have one too. Empty when the platform gives no valid location.
std::string VcamShmName(std::string_view objectName = "OrnvisVCam");
