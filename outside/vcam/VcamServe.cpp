#include "outside/vcam/VcamServe.h"

#include <csignal>
#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "outside/vcam/VcamClient.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VcamLoopbackWriter.h"
#include "outside/vcam/VcamSizeClaims.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/devices/V4l2Device.h"

#ifdef ORNVIS_VCAM_PIPEWIRE
#include "outside/vcam/VcamPipeWireNode.h"
#endif

namespace {
std::atomic<bool> g_stop{false};
void AskToStop(int) { g_stop.store(true); }
constexpr auto kNamePoll = std::chrono::milliseconds(200);

// The loopback writer the options ask for, or the one the device's name finds; null when there is none or
// it cannot be used (with the reason in err). *failed: the options named one that cannot be used, which
// ends serving; a node found by the device's name that cannot be used leaves the PipeWire camera alone.
std::unique_ptr<CVcamLoopbackWriter> StartLoopback(const VcamServeOptions& options,
                                                   const std::shared_ptr<CVirtualCameraDevice>& device,
                                                   const std::shared_ptr<CVcamSizeClaims>& claims,
                                                   const std::string& name, std::ostream& out, std::ostream& err,
                                                   bool* failed) {
  const bool named = !options.loopback.empty();
  std::string path = named && options.loopback[0] == '/' ? options.loopback
                                                         : FindV4l2Loopback(named ? options.loopback : name);
  if (path.empty()) {
    if (named) err << "ornvis-vcam: no v4l2loopback device labelled \"" << options.loopback << "\"\n";
    *failed = named;
    return nullptr;
  }
  auto node = std::make_shared<CV4l2DeviceFile>();
  std::string error;
  std::unique_ptr<CVcamLoopbackWriter> writer;
  if (node->Open(path)) {
    writer = CVcamLoopbackWriter::Start(node, device, options.loopbackRow, &error, claims);
  } else {
    error = std::strerror(errno);
  }
  if (!writer) {
    err << "ornvis-vcam: cannot write to " << path << ": " << error << "\n";
    *failed = named;
    return nullptr;
  }
  const StandardFrameSize& size = StandardFrameSizes[writer->Row()];
  out << "Writing the camera to " << path << " at " << size.width << "x" << size.height << ".\n" << std::flush;
  return writer;
}
}  // namespace

int ServeVirtualCamera(std::ostream& out, std::ostream& err, const VcamServeOptions& options) {
  const HRESULT created = CreateVirtualCameraDevice();
  HRESULT hr = created;
  auto device = FAILED(created) ? nullptr : CVirtualCameraDevice::Open(&hr);
  if (!device) {
    err << "ornvis-vcam: no virtual camera device to serve (0x" << std::hex << static_cast<unsigned>(hr) << std::dec
        << ")\n";
    return kVcamExitFailed;
  }
  // Only the bridge's clients ask for sizes; whatever a bridge that died left set belongs to nobody.
  device->SetRequestedSizes(0);
  std::string name;
  device->GetFriendlyName(&name);
  std::signal(SIGTERM, AskToStop);
  std::signal(SIGINT, AskToStop);
  // The loopback writer and the PipeWire cameras may stream the same size: it stays asked for until the last
  // of them lets it go.
  const auto claims = std::make_shared<CVcamSizeClaims>(device);
  bool loopbackFailed = false;
  auto loopback = StartLoopback(options, device, claims, name, out, err, &loopbackFailed);
  if (loopbackFailed) return kVcamExitFailed;
#ifndef ORNVIS_VCAM_PIPEWIRE
  if (!loopback) {
    err << "ornvis-vcam: this build has no PipeWire support, and there is no loopback device to write to\n";
    return kVcamExitFailed;
  }
  while (!g_stop.load() && !device->IsRemoved() && loopback->Running()) std::this_thread::sleep_for(kNamePoll);
#else
  std::string error;
  auto node = CVcamPipeWireNode::Start(device, name, &error, claims);
  if (!node && !loopback) {
    err << "ornvis-vcam: " << error << "\n";
    return kVcamExitFailed;
  }
  if (node) {
    out << "Serving the camera \"" << name << "\" (PipeWire node " << VcamNodeName(name) << ").\n" << std::flush;
  } else {
    err << "ornvis-vcam: " << error << "; serving the loopback device only\n";
  }
  while (!g_stop.load() && !device->IsRemoved()) {
    std::this_thread::sleep_for(kNamePoll);
    if (loopback && !loopback->Running()) {
      err << "ornvis-vcam: the loopback device went away\n";
      loopback.reset();
      if (!node) break;
    }
    std::string now;
    if (!node) continue;
    if (SUCCEEDED(device->GetFriendlyName(&now)) && now != name) {
      name = now;
      node->Rename(name);
      out << "Renamed the camera to \"" << name << "\".\n" << std::flush;
    } else if (node->RepublishIfIdle()) {
      out << "Published the camera as \"" << name << "\" (PipeWire node " << VcamNodeName(name) << ").\n"
          << std::flush;
    }
  }
  node.reset();
#endif
  loopback.reset();
  out << "Stopped serving the camera.\n";
  return kVcamExitOk;
}
