#include "outside/vcam/VcamShmName.h"

#include "platform/ipc/ShmName.h"

std::string VcamShmName(std::string_view objectName) { return ShmObjectName(objectName); }

std::string VcamShmPath(const std::string& shmName) { return "/dev/shm" + shmName; }
