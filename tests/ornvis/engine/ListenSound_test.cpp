// The listening graph without a sound server: which audio input it takes for the virtual audio device
// (the first with "Ornvis", case and all, in any of its three names), and that whatever goes wrong reaches
// the owner's log and never a box.
#include "ornvis/engine/ListenSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/devices/PulseCaptureFilter.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"

namespace {
struct InputNames {
  const char* friendlyName;
  const char* description;
  const char* devicePath;
};

// Lists devices in the audio input category while it exists, and records which of them were bound. A bound
// device is a filter without an output pin, or, with `soundDevice`, the platform's capture filter over a
// source that no server has.
class AudioInputsScope {
 public:
  AudioInputsScope(const std::vector<InputNames>& devices, bool soundDevice = false) {
    std::vector<DeviceEntry> entries;
    for (size_t i = 0; i < devices.size(); ++i) {
      DeviceEntry entry{devices[i].friendlyName, devices[i].description, devices[i].devicePath, {}};
      entry.bind = [bound = m_bound, i, soundDevice](REFIID riid, void** ppv) {
        bound->push_back(static_cast<int>(i));
        if (soundDevice) return CPulseCaptureFilter::Create("no_such_sink.monitor", riid, ppv);
        return CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
      };
      entries.push_back(std::move(entry));
    }
    m_token = RegisterDeviceCategoryProvider(CLSID_AudioInputDeviceCategory, [entries] { return entries; });
  }
  ~AudioInputsScope() { UnregisterDeviceCategoryProvider(m_token); }
  AudioInputsScope(const AudioInputsScope&) = delete;
  AudioInputsScope& operator=(const AudioInputsScope&) = delete;

  const std::vector<int>& Bound() const { return *m_bound; }

 private:
  std::shared_ptr<std::vector<int>> m_bound = std::make_shared<std::vector<int>>();
  int m_token = 0;
};

constexpr const char* kNoOutputPin = "CListenSound::BuildGraph() - cannot get output pin for OrnvisAudioDriver.";

TEST(ListenSound, TakesTheFirstAudioInputWithOrnvisInOneOfItsNames) {
  struct Case {
    const char* what;
    std::vector<InputNames> devices;
    int taken;  // -1: none
  };
  const Case cases[] = {
      {"the Description alone names it",
       {{"Built-in Microphone", "Analog input", "alsa_input.pci"},
        {"Monitor of Speakers", "Ornvis loopback", "alsa_output.pci.monitor"}},
       1},
      {"the DevicePath alone names it", {{"Monitor of Null Output", "", "Ornvis_sink.monitor"}}, 0},
      {"the same letters in another case do not", {{"ornvis monitor", "ORNVIS", "ornvis_sink.monitor"}}, -1},
      {"of two that match, the first listed",
       {{"Built-in Microphone", "", ""}, {"Ornvis Virtual Audio A", "", ""}, {"Ornvis Virtual Audio B", "", ""}},
       1},
      {"an empty category has none", {}, -1},
  };
  for (const Case& c : cases) {
    AudioInputsScope inputs(c.devices);
    CFakeCaptureOwner owner;
    CListenSound listen(&owner);
    EXPECT_FALSE(listen.Ready()) << c.what;
    if (c.taken < 0) {
      EXPECT_TRUE(inputs.Bound().empty()) << c.what;
      // Nothing found is not worth a line of its own: the owner only sees that listening did not start.
      EXPECT_TRUE(owner.logs.empty()) << c.what << ": " << owner.LastLog();
    } else {
      EXPECT_EQ(inputs.Bound(), std::vector<int>{c.taken}) << c.what;
      // The device went into the graph; without an output pin there it ends.
      EXPECT_EQ(owner.logs, std::vector<std::string>{kNoOutputPin}) << c.what;
    }
    EXPECT_TRUE(owner.boxes.empty()) << c.what << ": " << owner.LastBox();
  }
}

TEST(ListenSound, RendersToTheDefaultOutputAndLogsAFailedStart) {
  // The device's sound pin is rendered (the default audio renderer is found without anyone having listed
  // it), and starting fails for want of a server: one log line, no box.
  AudioInputsScope inputs({{"Monitor of Ornvis Virtual Audio", "", "ornvis_sink.monitor"}}, true);
  CFakeCaptureOwner owner;
  CListenSound listen(&owner);
  EXPECT_FALSE(listen.Ready());
  EXPECT_EQ(owner.logs,
            std::vector<std::string>{"CListenSound::PlayAudio() - m_pMediaControlVideo->Run() error 0x80040256"});
  EXPECT_TRUE(owner.boxes.empty()) << owner.LastBox();
}
}  // namespace
