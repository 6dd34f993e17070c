#pragma once
// The PulseAudio devices as the system device enumerator lists them: every source (monitor sources of sinks
// included) in the audio input category, every sink in the audio renderer category. FriendlyName is the
// device's description, DevicePath its PulseAudio name; binding makes the capture filter or the renderer of
// that device. Both providers are registered when the platform library is loaded; without a server the
// categories are empty.
#include <vector>

#include "platform/dshow/graph/DeviceCategory.h"

std::vector<DeviceEntry> ListPulseAudioInputDevices();
std::vector<DeviceEntry> ListPulseAudioRenderers();
