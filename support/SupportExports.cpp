// The exports of Support.so (see Support.h). Each call opens its own connection to the sound server and
// closes it; nothing the caller set up is touched.
#include <string>

#include "platform/base/Unicode.h"
#include "support/AudioDeviceSwitcher.h"
#include "support/DeviceNameBuffer.h"
#include "support/PulseEndpoints.h"
#include "support/Support.h"
#include "support/SupportVersion.h"

#define ORN_EXPORT __attribute__((visibility("default")))


extern "C" ORN_EXPORT std::int32_t GetOSVersion(void) { return SupportVersionCode(); }

extern "C" ORN_EXPORT void GetDefAudioDeviceName(char16_t* out) {
  if (out == nullptr) return;
  CPulseEndpoints endpoints;
  CAudioDeviceSwitcher switcher(endpoints);
  if (FAILED(switcher.EnumerateDevices())) return;
  std::string id;
  if (FAILED(switcher.GetDefaultDeviceId(&id))) return;
  CopyCappedDeviceName(id, out);
}

extern "C" ORN_EXPORT std::int32_t SetDefAudioDeviceByName(const char16_t* text) {
  if (text == nullptr || *text == u'\0') return E_INVALIDARG;
  CPulseEndpoints endpoints;
  CAudioDeviceSwitcher switcher(endpoints);
  const HRESULT hr = switcher.EnumerateDevices();
  if (FAILED(hr)) return hr;
  return switcher.SetDefaultDevice(Utf16ToUtf8(text));
}
