#pragma once
// The device as a V4L2 camera, where the v4l2loopback module is loaded: a writer that sets the loopback
// node's output format to one standard size in YUY2 (the format every V4L2 camera program takes) and
// writes the program's frames of that size into it at a steady rate, black while no program feeds the
// device. A loopback node has one size for all its readers, so the writer holds that size's bit in the
// device's mask for as long as it runs.
//
// Unlike a PipeWire client, a loopback reader is invisible to the writer, so the writer never raises the
// run request: it would start the program whenever the bridge starts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/devices/V4l2DeviceProvider.h"

class CVirtualCameraDevice;
class CVcamSizeClaims;
class IV4l2Device;

// The first node root/video<N> (in number order) whose card is label and that takes output; the node's path,
// or empty when there is none. An empty opener opens real nodes.
std::string FindV4l2Loopback(const std::string& label, const std::string& root = "/dev",
                             const V4l2DeviceOpener& opener = {});

class CVcamLoopbackWriter {
 public:
  static constexpr int kFramesPerSecond = 30;

  ~CVcamLoopbackWriter();
  CVcamLoopbackWriter(const CVcamLoopbackWriter&) = delete;
  CVcamLoopbackWriter& operator=(const CVcamLoopbackWriter&) = delete;

  // Sets the node's format and starts writing. row: the StandardFrameSizes row to write, or -1 for the size
  // the node is set to (1280 x 720 when that is not a standard size). Null, with the reason in error, when
  // the node refuses the format. claims: the sizes the process's other writers hold (see VcamSizeClaims.h).
  static std::unique_ptr<CVcamLoopbackWriter> Start(std::shared_ptr<IV4l2Device> node,
                                                    std::shared_ptr<CVirtualCameraDevice> device, int row,
                                                    std::string* error,
                                                    std::shared_ptr<CVcamSizeClaims> claims = nullptr);
  int Row() const { return m_row; }
  std::uint64_t FramesWritten() const { return m_written.load(); }
  // False once the node went away (unloaded module, removed device): the writer stopped and gave up its size.
  bool Running() const { return m_running.load(); }

 private:
  CVcamLoopbackWriter(std::shared_ptr<IV4l2Device> node, std::shared_ptr<CVirtualCameraDevice> device, int row,
                      std::shared_ptr<CVcamSizeClaims> claims);
  void Run();

  std::shared_ptr<IV4l2Device> m_node;
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::shared_ptr<CVcamSizeClaims> m_claims;
  const int m_row;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{true};
  std::atomic<std::uint64_t> m_written{0};
  std::thread m_thread;  // last: started once everything above is set
};
