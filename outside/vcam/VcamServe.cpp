#include "outside/vcam/VcamServe.h"

#include <csignal>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "outside/vcam/VcamClient.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VirtualCameraDevice.h"

#ifdef ORNVIS_VCAM_PIPEWIRE
#include "outside/vcam/VcamPipeWireNode.h"
#endif

namespace {
std::atomic<bool> g_stop{false};
void AskToStop(int) { g_stop.store(true); }
constexpr auto kNamePoll = std::chrono::milliseconds(200);
}  // namespace

int ServeVirtualCamera(std::ostream& out, std::ostream& err) {
#ifndef ORNVIS_VCAM_PIPEWIRE
  (void)out;
  err << "ornvis-vcam: this build has no PipeWire support\n";
  return kVcamExitFailed;
#else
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
  std::string error;
  auto node = CVcamPipeWireNode::Start(device, name, &error);
  if (!node) {
    err << "ornvis-vcam: " << error << "\n";
    return kVcamExitFailed;
  }
  out << "Serving the camera \"" << name << "\" (PipeWire node " << VcamNodeName(name) << ").\n" << std::flush;
  while (!g_stop.load() && !device->IsRemoved()) {
    std::this_thread::sleep_for(kNamePoll);
    std::string now;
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
  out << "Stopped serving the camera.\n";
  return kVcamExitOk;
#endif
}
