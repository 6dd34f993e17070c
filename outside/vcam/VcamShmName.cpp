/*
 * Leaves the path rule entirely to ShmObjectPath, whose result is returned unchanged.
 */
#include "outside/vcam/VcamShmName.h"

#include "platform/ipc/ShmName.h"

std::string VcamShmName(std::string_view objectName) { return ShmObjectPath(objectName); }
