#pragma once
// `ornvis-vcam serve`: the camera bridge, one per user. It makes sure the device exists, clears sizes
// that a bridge which died left asked for, publishes the device as a camera for other programs (a
// PipeWire node, and a v4l2loopback node where the module is loaded) and keeps the camera's name in step
// with the device's until it is told to stop (SIGTERM or SIGINT).
#include <iosfwd>
#include <string>

struct VcamServeOptions {
  // The loopback node to write to: a path (/dev/videoN), or a card label to look for. Empty: the node
  // whose card label is the device's friendly name, when there is one.
  std::string loopback;
  int loopbackRow = -1;  // the StandardFrameSizes row to write there; -1: the size the node is set to
};

int ServeVirtualCamera(std::ostream& out, std::ostream& err, const VcamServeOptions& options = {});
