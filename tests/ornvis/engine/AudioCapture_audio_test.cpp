// The recording sound source on a real sound server: the virtual audio device's monitor, playing a tone
// in another format, reaches the owner as 16-bit stereo PCM at 44100 Hz, which is how the streaming
// library reads it: both channels keep their pitch and the tone its length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ornvis/engine/AudioCapture.h"
#include "tests/ornvis/engine/BufferCollector.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/support/PulseDaemon.h"

namespace {
constexpr long kPatienceMs = 20000;  // only for "does not hang"
constexpr double kToneSeconds = 1.0;
constexpr size_t kBytesPerSecond = 44100 * 2 * 2;

// Plays the tone into the virtual device's sink at that rate; returns when it has been played.
bool PlayToneIntoSink(unsigned rate) {
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tone.raw";
  if (!WriteRaw(path, ToneFrames(rate, 2, kToneSeconds))) return false;
  return RunShell("pacat --playback --raw --device=" + std::string(kVaudioSink) +
                  " --format=s16le --channels=2 --rate=" + std::to_string(rate) + " " + path);
}

TEST(AudioCaptureOnServer, MonitorOfTheVirtualDeviceArrivesAsStereo44100) {
  CPulseDaemon daemon;
  ASSERT_TRUE(daemon.Running()) << "no private PulseAudio server";
  CBufferCollector sound(true);
  CAudioCapture capture(&sound, &CBufferCollector::Callback, kVaudioMonitor);
  ASSERT_EQ(capture.StartCapture(), 0) << capture.ErrorText();
  ASSERT_TRUE(sound.WaitForTotal(1, kPatienceMs)) << "no sound while running";

  ASSERT_TRUE(PlayToneIntoSink(48000));
  // The tone's tail reaches the monitor a moment after the player is done.
  ASSERT_TRUE(sound.WaitForTotal(sound.All().size() + kBytesPerSecond / 2, kPatienceMs));

  for (LONG length : sound.Lengths()) EXPECT_EQ(length % 4, 0) << "a buffer split a stereo frame";
  const std::vector<BYTE> bytes = sound.All();
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  for (unsigned channel = 0; channel < 2; ++channel) {
    const HeardTone tone = MeasureTone(samples, 44100, 2, channel);
    const double hz = channel == 0 ? kLeftHz : kRightHz;
    EXPECT_NEAR(tone.hz, hz, hz * 0.03) << "channel " << channel;
    EXPECT_NEAR(tone.seconds, kToneSeconds, 0.2) << "channel " << channel;
  }
}
}  // namespace
