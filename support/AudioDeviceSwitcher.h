#pragma once
// Reads and sets the default playback device for the installer. Stateless between calls: every call
// works on a fresh device list.
#include <array>
#include <string>
#include <vector>

#include "support/AudioEndpoints.h"

inline constexpr char kNoDefaultDeviceText[] = "No default device found.";

class CAudioDeviceSwitcher {
 public:
  struct Device {
    std::string id;
    std::string description;
    std::array<bool, 3> isDefault{};  // per role: 0 console, 1 multimedia, 2 communications
  };

  explicit CAudioDeviceSwitcher(IAudioEndpoints& endpoints) : m_endpoints(endpoints) {}

  // Fills the list. The default marks are best effort: a device list without a default is still a list.
  HRESULT EnumerateDevices();
  // The sound server knows one default for all three roles.
  void MarkDefault(int role);
  void MarkDeviceDefault(const std::string& id, int role);
  // The default device's ID, or kNoDefaultDeviceText when there is none; a failure when the server cannot
  // be asked (the out text is then untouched).
  HRESULT GetDefaultDeviceId(std::string* out);
  // Makes the last listed device whose ID contains text (case-sensitive) the default. An empty text is
  // refused (E_INVALIDARG): it would match every device and quietly pick the last one. No match:
  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND), nothing changes.
  HRESULT SetDefaultDevice(const std::string& text);

  const std::vector<Device>& Devices() const { return m_devices; }

 private:
  IAudioEndpoints& m_endpoints;
  std::vector<Device> m_devices;
};

inline constexpr HRESULT kAudioDeviceNotFound = HRESULT_FROM_WIN32(1168);  // ERROR_NOT_FOUND
