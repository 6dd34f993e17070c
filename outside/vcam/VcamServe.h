#pragma once
// `ornvis-vcam serve`: the camera bridge, one per user. It makes sure the device exists, clears sizes
// that a bridge which died left asked for, publishes the device as a camera for other programs and keeps
// the camera's name in step with the device's until it is told to stop (SIGTERM or SIGINT).
#include <iosfwd>

int ServeVirtualCamera(std::ostream& out, std::ostream& err);
