#pragma once
// The device as a camera for PipeWire clients (GStreamer's pipewiresrc, the desktop's camera portal and
// the browsers behind it): a node of media class Video/Source with the role Camera, named by the device's
// friendly name, offering every standard size in YUV and in 24-bit BGR (VcamPictureFormat.h). The size a
// client negotiates is the size the program is asked for (its bit in the device's mask), for as long as the
// node streams.
//
// The node drives itself at a fixed rate on PipeWire's own thread. A client that does not take its
// buffers costs dropped frames there and nothing anywhere else.
#include <memory>
#include <string>

class CVirtualCameraDevice;

class CVcamPipeWireNode {
 public:
  ~CVcamPipeWireNode();
  CVcamPipeWireNode(const CVcamPipeWireNode&) = delete;
  CVcamPipeWireNode& operator=(const CVcamPipeWireNode&) = delete;

  // Connects to the user's PipeWire and publishes the node; null (with the reason in error) when PipeWire
  // cannot be reached.
  static std::unique_ptr<CVcamPipeWireNode> Start(std::shared_ptr<CVirtualCameraDevice> device,
                                                  const std::string& name, std::string* error);
  // Gives the node the device's new friendly name: its description at once, and its listing and node name
  // as soon as no client streams from it (at once when none does).
  void Rename(const std::string& name);
  // Publishes the node under a name given while a client streamed, once none does; true when it did.
  bool RepublishIfIdle();

  struct State;

 private:
  explicit CVcamPipeWireNode(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// The node's name for a friendly name: PipeWire clients address nodes by a name without spaces.
std::string VcamNodeName(const std::string& friendlyName);
