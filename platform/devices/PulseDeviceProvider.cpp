/*
 * Turns the PulseAudio device lists into DeviceEntry records and registers the two list functions
 * as category providers during static initialisation. Each call to a list function asks the server
 * anew; nothing is cached here. Making a filter is put off until an entry's bind runs.
 */
#include "platform/devices/PulseDeviceProvider.h"

#include "platform/devices/PulseAudioRenderer.h"
#include "platform/devices/PulseCaptureFilter.h"
#include "platform/devices/PulseDeviceList.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {
using FilterMaker = HRESULT (*)(const std::string& device, REFIID riid, void** ppv);

std::vector<DeviceEntry> Entries(PulseDeviceKind kind, FilterMaker make) {
  std::vector<DeviceEntry> entries;
  for (const PulseDeviceInfo& device : ListPulseDevices(kind)) {
    DeviceEntry entry;
    entry.friendlyName = device.description.empty() ? device.name : device.description;
    entry.devicePath = device.name;
    // The name is captured by value, because device refers into a temporary list that is gone once
    // Entries returns.
    entry.bind = [name = device.name, make](REFIID riid, void** ppv) { return make(name, riid, ppv); };
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The providers live as long as the platform library: every process that uses the device enumerator
// sees the sound devices.
const bool kRegistered = [] {
  RegisterDeviceCategoryProvider(CLSID_AudioInputDeviceCategory, &ListPulseAudioInputDevices);
  RegisterDeviceCategoryProvider(CLSID_AudioRendererCategory, &ListPulseAudioRenderers);
  return true;
}();
}  // namespace

std::vector<DeviceEntry> ListPulseAudioInputDevices() {
  return Entries(PulseDeviceKind::Source, &CPulseCaptureFilter::Create);
}

std::vector<DeviceEntry> ListPulseAudioRenderers() {
  return Entries(PulseDeviceKind::Sink, &CPulseAudioRenderer::Create);
}
