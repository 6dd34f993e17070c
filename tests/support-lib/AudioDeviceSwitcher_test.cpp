// Which device the installer's calls read and pick, over a fake list of playback devices.
#include "support/AudioDeviceSwitcher.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the audio server: a test changes the public fields between calls, and the next
// call answers from them. SetDefault only records the ID and leaves defaultId alone.
class CFakeEndpoints final : public IAudioEndpoints {
 public:
  HRESULT Enumerate(std::vector<AudioEndpoint>* endpoints) override {
    if (FAILED(listResult)) return listResult;
    *endpoints = devices;
    return S_OK;
  }
  HRESULT GetDefault(std::string* id) override {
    if (FAILED(defaultResult)) return defaultResult;
    *id = defaultId;
    // S_FALSE still passes SUCCEEDED, which keeps an absent default distinct from a failure set in
    // defaultResult.
    return defaultId.empty() ? S_FALSE : S_OK;
  }
  HRESULT SetDefault(const std::string& id) override {
    chosen.push_back(id);
    return S_OK;
  }

  std::vector<AudioEndpoint> devices;
  std::string defaultId;
  HRESULT listResult = S_OK;
  HRESULT defaultResult = S_OK;
  std::vector<std::string> chosen;
};

// Order matters: the first two IDs share "analog-stereo", so swapping them would change which one
// is the last match.
const std::vector<AudioEndpoint> kDevices = {
    {"alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo"},
    {"alsa_output.usb-Headset.analog-stereo", "USB Headset"},
    {"bluez_sink.headset", "Headset Speakers"},
};

TEST(AudioDeviceSwitcher, PicksTheLastDeviceWhoseIdContainsTheText) {
  struct Case {
    const char* text;
    HRESULT result;
    const char* chosen;  // null: nothing set
  };
  const Case cases[] = {
      {"analog-stereo", S_OK, "alsa_output.usb-Headset.analog-stereo"},  // the later of two
      {"alsa_output.pci", S_OK, "alsa_output.pci.analog-stereo"},
      {"bluez_sink.headset", S_OK, "bluez_sink.headset"},
      {"Headset", S_OK, "alsa_output.usb-Headset.analog-stereo"},  // case-sensitive: not bluez_sink.headset
      {"HEADSET", kAudioDeviceNotFound, nullptr},
      {"Speakers", kAudioDeviceNotFound, nullptr},  // a description is no ID
      {"", E_INVALIDARG, nullptr},                  // would match them all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh fake for each case keeps one case's chosen ID out of the next.
    CFakeEndpoints endpoints;
    endpoints.devices = kDevices;
    CAudioDeviceSwitcher switcher(endpoints);
    ASSERT_EQ(switcher.EnumerateDevices(), S_OK);
    EXPECT_EQ(switcher.SetDefaultDevice(c.text), c.result);
    // Comparing the whole vector also proves that SetDefault was called exactly once, with the
    // full ID rather than the search text.
    if (c.chosen != nullptr) EXPECT_EQ(endpoints.chosen, std::vector<std::string>{c.chosen});
    else EXPECT_TRUE(endpoints.chosen.empty());
  }
}

TEST(AudioDeviceSwitcher, ReadsTheDefaultOrSaysThereIsNone) {
  CFakeEndpoints endpoints;
  endpoints.devices = kDevices;
  endpoints.defaultId = "bluez_sink.headset";
  CAudioDeviceSwitcher switcher(endpoints);
  ASSERT_EQ(switcher.EnumerateDevices(), S_OK);
  std::string out;
  EXPECT_EQ(switcher.GetDefaultDeviceId(&out), S_OK);
  EXPECT_EQ(out, "bluez_sink.headset");
  // GetDefault gives a single ID, so all three flags of its device go up together.
  EXPECT_EQ(switcher.Devices()[2].isDefault, (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(switcher.Devices()[0].isDefault, (std::array<bool, 3>{}));

  endpoints.devices.clear();
  endpoints.defaultId.clear();
  ASSERT_EQ(switcher.EnumerateDevices(), S_OK);  // no default is no failure of the list
  EXPECT_EQ(switcher.GetDefaultDeviceId(&out), S_OK);
  EXPECT_EQ(out, kNoDefaultDeviceText);
  // "alsa" is part of two IDs in the first list, so finding nothing shows that the second
  // enumeration replaced it.
  EXPECT_EQ(switcher.SetDefaultDevice("alsa"), kAudioDeviceNotFound);

  endpoints.defaultResult = E_FAIL;  // the server cannot be asked: the text is left as it was
  out = "untouched";
  // No enumeration comes between the change and this call, so E_FAIL shows that the default is
  // asked for here, not remembered.
  EXPECT_EQ(switcher.GetDefaultDeviceId(&out), E_FAIL);
  EXPECT_EQ(out, "untouched");
}
}  // namespace
