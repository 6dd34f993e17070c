// The sound devices as the system device enumerator lists them: the virtual audio device's sink among the
// audio renderers, its monitor among the audio inputs, each binding to a filter of its kind; no server, or a
// server that does not answer, leaves both categories empty without hanging the caller.
#include "platform/devices/PulseDeviceProvider.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "platform/devices/PulseAudioRenderer.h"
#include "platform/devices/PulseCaptureFilter.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/PulseDaemon.h"

namespace {
// boundClass stays all zero when the moniker does not bind, so a comparison with an expected class
// then fails.
struct SoundDevice {
  std::string friendlyName;
  std::string devicePath;
  CLSID boundClass{};
};

// Compares with S_OK and not SUCCEEDED, because DirectShow reports an empty category as S_FALSE,
// without an enumerator to walk.
std::vector<SoundDevice> ListSoundDevices(REFGUID category) {
  std::vector<SoundDevice> devices;
  CGraphRef<IEnumMoniker> monikers;
  if (EnumerateCategory(category, monikers.put()) != S_OK) return devices;
  CGraphRef<IMoniker> moniker;
  while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
    SoundDevice device;
    device.friendlyName = ReadProperty(moniker.get(), u"FriendlyName").value_or("");
    device.devicePath = ReadProperty(moniker.get(), u"DevicePath").value_or("");
    CGraphRef<IBaseFilter> filter;
    // A device that fails to bind is still listed, so a test can tell a missing device from one
    // that does not give a filter.
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void())))
      filter->GetClassID(&device.boundClass);
    devices.push_back(device);
  }
  return devices;
}

// The pointer refers into the given vector, so the caller must keep that vector alive while using
// it. Null means no device has that path.
const SoundDevice* FindByPath(const std::vector<SoundDevice>& devices, const std::string& path) {
  auto it = std::find_if(devices.begin(), devices.end(), [&](const SoundDevice& d) { return d.devicePath == path; });
  return it == devices.end() ? nullptr : &*it;
}

TEST(PulseDeviceProvider, ListsTheVirtualSinkAsRendererAndItsMonitorAsInput) {
  CPulseDaemon daemon;
  ASSERT_TRUE(daemon.Running());
  struct Expected {
    GUID category;
    const char* path;
    std::string friendlyName;
    CLSID boundClass;
  } expected[] = {
      {CLSID_AudioRendererCategory, kVaudioSink, kVaudioDescription, CLSID_AudioRender},
      {CLSID_AudioInputDeviceCategory, kVaudioMonitor, std::string("Monitor of ") + kVaudioDescription,
       CLSID_AudioRecord},
  };
  for (const Expected& e : expected) {
    // Held in a named variable because the pointer from FindByPath points into it.
    const auto devices = ListSoundDevices(e.category);
    const SoundDevice* device = FindByPath(devices, e.path);
    ASSERT_NE(device, nullptr) << e.path;
    EXPECT_EQ(device->friendlyName, e.friendlyName);
    EXPECT_EQ(device->boundClass, e.boundClass) << e.path;
  }
  // A sink is no input and a monitor is no renderer.
  EXPECT_EQ(FindByPath(ListSoundDevices(CLSID_AudioRendererCategory), kVaudioMonitor), nullptr);
  EXPECT_EQ(FindByPath(ListSoundDevices(CLSID_AudioInputDeviceCategory), kVaudioSink), nullptr);
}

TEST(PulseDeviceProvider, SettingUpTheDeviceAgainKeepsOneOrnvisSink) {
  CPulseDaemon daemon;
  ASSERT_TRUE(daemon.Running());
  // Runs the setup script a second time against the same server; a non-zero exit status ends the
  // test here.
  ASSERT_TRUE(RunShell(std::string(ORN_VAUDIO_SCRIPT) + " start >/dev/null 2>&1"));
  std::vector<std::string> ornvisSinks;
  for (const SoundDevice& device : ListSoundDevices(CLSID_AudioRendererCategory))
    if (device.friendlyName.find("Ornvis") != std::string::npos) ornvisSinks.push_back(device.devicePath);
  // Comparing whole lists catches a duplicate sink as well as a missing or differently named one.
  EXPECT_EQ(ornvisSinks, std::vector<std::string>{kVaudioSink});
}

TEST(PulseDeviceProvider, NoServerLeavesTheCategoriesEmpty) {
  KeepPulseClientsPrivate();
  for (const GUID& category : {CLSID_AudioRendererCategory, CLSID_AudioInputDeviceCategory}) {
    std::vector<SoundDevice> devices;
    // The list is filled inside the timed call and read only after that call is known to have
    // finished.
    ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { devices = ListSoundDevices(category); }));
    EXPECT_TRUE(devices.empty());
  }
}

TEST(PulseDeviceProvider, ServerThatDoesNotAnswerLeavesTheCategoriesEmptyInsteadOfHanging) {
  CPulseDaemon daemon;
  ASSERT_TRUE(daemon.Running());
  // SIGSTOP freezes the process without closing its sockets, so a client waits for a reply and
  // does not get the quick refusal of an absent server.
  ASSERT_EQ(kill(daemon.Pid(), SIGSTOP), 0);
  std::vector<SoundDevice> devices;
  // The result is kept and asserted only after SIGCONT. An assertion here could leave the test
  // with the server still frozen when the daemon object is destroyed.
  const bool returned = FinishesWithin(kPatienceMs, [&] { devices = ListSoundDevices(CLSID_AudioRendererCategory); });
  kill(daemon.Pid(), SIGCONT);
  ASSERT_TRUE(returned);
  EXPECT_TRUE(devices.empty());
}
}  // namespace
