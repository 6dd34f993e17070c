/*
 * Lists the playback devices through the endpoint interface, marks the default one and changes it
 * by a piece of its ID. SetDefaultDevice searches the list that the last EnumerateDevices left in
 * m_devices, so that call must come first; GetDefaultDeviceId asks the interface directly and
 * needs no list.
 */
#include "support/AudioDeviceSwitcher.h"

#include <algorithm>
#include <cctype>

namespace {
bool SameIdIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

HRESULT CAudioDeviceSwitcher::EnumerateDevices() {
  m_devices.clear();
  std::vector<AudioEndpoint> endpoints;
  const HRESULT hr = m_endpoints.Enumerate(&endpoints);
  if (FAILED(hr)) return hr;
  for (AudioEndpoint& endpoint : endpoints) m_devices.push_back({std::move(endpoint.id), std::move(endpoint.description), {}});
  for (int role = 0; role < 3; ++role) MarkDefault(role);
  return S_OK;
}

void CAudioDeviceSwitcher::MarkDefault(int role) {
  std::string id;
  // S_FALSE is a success code too but comes with an empty ID, hence the exact comparison.
  if (m_endpoints.GetDefault(&id) == S_OK) MarkDeviceDefault(id, role);
}

void CAudioDeviceSwitcher::MarkDeviceDefault(const std::string& id, int role) {
  if (role < 0 || role > 2) return;
  // Assigning to every device, not just the match, also clears an earlier mark for this role.
  for (Device& device : m_devices) device.isDefault[static_cast<std::size_t>(role)] = SameIdIgnoringCase(device.id, id);
}

HRESULT CAudioDeviceSwitcher::GetDefaultDeviceId(std::string* out) {
  std::string id;
  const HRESULT hr = m_endpoints.GetDefault(&id);
  if (FAILED(hr)) return hr;
  *out = (hr == S_OK && !id.empty()) ? id : kNoDefaultDeviceText;
  return S_OK;
}

HRESULT CAudioDeviceSwitcher::SetDefaultDevice(const std::string& text) {
  if (text.empty()) return E_INVALIDARG;
  // The search runs from the back: with the IDs "a.hdmi" and "b.hdmi", the text "hdmi" picks
  // "b.hdmi".
  const auto match = std::find_if(m_devices.rbegin(), m_devices.rend(),
                                  [&text](const Device& device) { return device.id.find(text) != std::string::npos; });
  if (match == m_devices.rend()) return kAudioDeviceNotFound;
  return m_endpoints.SetDefault(match->id);
}
