#pragma once
// The device as cameras for PipeWire clients (GStreamer's pipewiresrc, the desktop's camera portal and the
// browsers behind it): nodes of media class Video/Source with the role Camera, offering every standard size
// in YUV and in 24-bit BGR (VcamPictureFormat.h). The size a client negotiates is the size the program is
// asked for (its bit in the device's mask), for as long as the node streams.
//
// A node streams one size at a time, and the session manager links every client that names a camera to the
// first node of that name. So the camera named like the device serves the first size asked for (and every
// client that asks that size too); while it streams, a second camera beside it ("<name> (2)", node
// "<node name>_2") offers every size to the next client, and so on: there is always one camera that takes
// any size. A camera offered that way goes away a little while after nobody uses it.
//
// The nodes drive themselves at a fixed rate on PipeWire's own thread. A client that does not take its
// buffers costs dropped frames there and nothing anywhere else.
#include <memory>
#include <string>

class CVirtualCameraDevice;
class CVcamSizeClaims;

class CVcamPipeWireNode {
 public:
  ~CVcamPipeWireNode();
  CVcamPipeWireNode(const CVcamPipeWireNode&) = delete;
  CVcamPipeWireNode& operator=(const CVcamPipeWireNode&) = delete;

  // Connects to the user's PipeWire and publishes the camera; null (with the reason in error) when PipeWire
  // cannot be reached. claims: the sizes the process's other writers hold (see VcamSizeClaims.h).
  static std::unique_ptr<CVcamPipeWireNode> Start(std::shared_ptr<CVirtualCameraDevice> device,
                                                  const std::string& name, std::string* error,
                                                  std::shared_ptr<CVcamSizeClaims> claims = nullptr);
  // Gives the cameras the device's new friendly name: their descriptions at once, and their listing and node
  // names as soon as no client streams from them (at once for those nobody streams from).
  void Rename(const std::string& name);
  // Publishes the cameras nobody streams from under a name given while a client streamed from them, offers a
  // free camera when every camera streams, and withdraws free ones left over; true when it published the
  // camera named like the device under a new name.
  bool RepublishIfIdle();

  struct State;

 private:
  explicit CVcamPipeWireNode(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// The node's name for a friendly name: PipeWire clients address nodes by a name without spaces. number: 1
// for the camera named like the device, 2 and up for those offered beside it while it streams.
std::string VcamNodeName(const std::string& friendlyName, int number = 1);
// What the camera of that number is listed as.
std::string VcamCameraDescription(const std::string& friendlyName, int number = 1);
