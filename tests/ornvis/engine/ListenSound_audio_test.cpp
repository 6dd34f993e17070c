// Listening on a real sound server: the server has the virtual audio device and a second sink, "Speakers",
// as its default output. What is played into the device comes out of the speakers at its pitch, stops the
// moment the listener is deleted, and leaves no stream behind however often listening is switched on and
// off; with the device's own sink as the default output, listening is refused.
#include "ornvis/engine/ListenSound.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/platform/devices/PulseMonitorRecording.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

namespace {
constexpr const char* kSpeakers = "listen_out";
constexpr const char* kSpeakersMonitor = "listen_out.monitor";

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// The streams of the server: recordings (source outputs) and players (sink inputs).
size_t StreamCount() {
  return CountLines(CommandOutput("pactl list short source-outputs")) +
         CountLines(CommandOutput("pactl list short sink-inputs"));
}

// Waits (boundedly) until the server lists no stream: a client's goodbye reaches it a moment later.
bool NoStreamLeft() {
  for (int i = 0; i < 100; ++i) {
    if (StreamCount() == 0) return true;
    Wait(0.05);
  }
  return false;
}

// Plays a tone of `seconds` into the virtual device's sink in the background; the player ends with the
// object at the latest.
class CTonePlayer {
 public:
  explicit CTonePlayer(double seconds) {
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tone.raw";
    if (!WriteRaw(path, ToneFrames(48000, 2, seconds))) return;
    m_pid = std::atoi(CommandOutput("pacat --playback --raw --device=" + std::string(kVaudioSink) +
                                    " --format=s16le --channels=2 --rate=48000 " + path +
                                    " >/dev/null 2>&1 & echo $!")
                          .c_str());
  }
  ~CTonePlayer() {
    if (m_pid > 0) kill(m_pid, SIGTERM);
  }
  CTonePlayer(const CTonePlayer&) = delete;
  CTonePlayer& operator=(const CTonePlayer&) = delete;

  bool Playing() const {
    return m_pid > 0 && kill(m_pid, 0) == 0 &&
           !RunShell("grep -q '^State:.*Z' /proc/" + std::to_string(m_pid) + "/status");
  }

 private:
  pid_t m_pid = 0;
};

class ListenSoundOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_daemon.Running()) << "no private PulseAudio server";
    ASSERT_TRUE(RunShell("pactl load-module module-null-sink sink_name=" + std::string(kSpeakers) +
                         " sink_properties=device.description=Speakers >/dev/null"));
    ASSERT_TRUE(RunShell("pactl set-default-sink " + std::string(kSpeakers)));
  }

  CPulseDaemon m_daemon;
  CFakeCaptureOwner m_owner;
};

TEST_F(ListenSoundOnServer, ToneIntoTheDeviceComesOutOfTheDefaultOutputAtItsPitch) {
  CListenSound listen(&m_owner);
  ASSERT_TRUE(listen.Ready()) << m_owner.LastLog();
  EXPECT_TRUE(m_owner.logs.empty()) << m_owner.LastLog();

  CPulseMonitorRecording heard(kSpeakersMonitor, "heard.raw");
  const double toneSeconds = 1.0;
  const std::string tonePath = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tone.raw";
  ASSERT_TRUE(WriteRaw(tonePath, ToneFrames(48000, 2, toneSeconds)));
  ASSERT_TRUE(RunShell("pacat --playback --raw --device=" + std::string(kVaudioSink) +
                       " --format=s16le --channels=2 --rate=48000 " + tonePath));
  // The tone's tail passes the device's monitor, the listening graph and the speakers a moment later.
  Wait(1.0);
  const std::vector<int16_t> sound = heard.Finish();

  for (unsigned channel = 0; channel < 2; ++channel) {
    const HeardTone tone = MeasureTone(sound, CPulseMonitorRecording::kRate, 2, channel);
    const double hz = channel == 0 ? kLeftHz : kRightHz;
    EXPECT_NEAR(tone.hz, hz, hz * 0.03) << "channel " << channel;
    EXPECT_NEAR(tone.seconds, toneSeconds, 0.25) << "channel " << channel;
  }
}

TEST_F(ListenSoundOnServer, DeletingTheListenerSilencesTheOutputAtOnce) {
  auto listen = std::make_unique<CListenSound>(&m_owner);
  ASSERT_TRUE(listen->Ready()) << m_owner.LastLog();
  CTonePlayer tone(8.0);
  {
    CPulseMonitorRecording heard(kSpeakersMonitor, "while-listening.raw");
    Wait(1.5);
    EXPECT_NEAR(MeasureTone(heard.Finish(), CPulseMonitorRecording::kRate, 2, 0).hz, kLeftHz, kLeftHz * 0.03)
        << "nothing heard while listening";
  }
  listen.reset();
  CPulseMonitorRecording heard(kSpeakersMonitor, "after-delete.raw");
  Wait(1.0);
  ASSERT_TRUE(tone.Playing()) << "the tone ended before the silence could be heard";
  const std::vector<int16_t> sound = heard.Finish();
  ASSERT_FALSE(sound.empty());
  for (unsigned channel = 0; channel < 2; ++channel)
    EXPECT_EQ(MeasureTone(sound, CPulseMonitorRecording::kRate, 2, channel).seconds, 0.0) << "channel " << channel;
}

TEST_F(ListenSoundOnServer, SwitchingOnAndOffTwentyTimesLeavesNoStream) {
  for (int i = 0; i < 20; ++i) {
    CListenSound listen(&m_owner);
    ASSERT_TRUE(listen.Ready()) << "round " << i << ": " << m_owner.LastLog();
    // One recording of the device and one player into the speakers while it lives.
    if (i == 0) {
      EXPECT_EQ(StreamCount(), 2u);
    }
  }
  EXPECT_TRUE(NoStreamLeft()) << CommandOutput("pactl list short source-outputs; pactl list short sink-inputs");
  EXPECT_TRUE(m_owner.logs.empty()) << m_owner.LastLog();
}

TEST_F(ListenSoundOnServer, TheDevicesOwnSinkAsDefaultOutputIsRefused) {
  ASSERT_TRUE(RunShell("pactl set-default-sink " + std::string(kVaudioSink)));
  CListenSound listen(&m_owner);
  EXPECT_FALSE(listen.Ready());
  ASSERT_EQ(m_owner.logs.size(), 1u);
  EXPECT_EQ(m_owner.logs[0],
            "CListenSound::BuildGraph() - the default audio output \"Ornvis Virtual Audio\" is the virtual audio "
            "device itself; listening would play its sound back into it. Choose another default output to listen.");
  EXPECT_TRUE(m_owner.boxes.empty());
  // Nothing was started: no recording of the device, nothing played into it.
  EXPECT_EQ(StreamCount(), 0u);
}
}  // namespace
