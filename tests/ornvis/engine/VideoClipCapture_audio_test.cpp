// The clip graph's sound on a real sound server: with the virtual audio device there, the clip's tone is
// heard on the device's monitor at its pitch and for as long as it lasts (the clip plays at its own pace);
// without it, or with only a device entry meant for another sound interface, the clip plays on silently
// through a null renderer and only the log says so.
#include "ornvis/engine/VideoClipCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/core/GraphRef.h"
#include "tests/ornvis/engine/ClipFiles.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/platform/devices/PulseMonitorRecording.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

namespace {
constexpr double kToneHz = 440.0;
constexpr double kClipToneSeconds = 2.0;

// A 320x240 clip of kClipToneSeconds with a tone of kToneHz; empty when ffmpeg cannot make it.
std::string ToneClip() {
  return MakeClip("tone.mkv", "-f lavfi -i color=c=red:s=320x240:r=25:d=2 -f lavfi -i sine=frequency=440:duration=2 "
                              "-c:v mpeg4 -q:v 4 -c:a aac");
}

class CInspectedClip : public CVideoClipCapture {
 public:
  using CVideoClipCapture::CVideoClipCapture;
  bool HasFilter(const char16_t* name) const {
    CGraphRef<IBaseFilter> filter;
    return m_pGraph != nullptr && SUCCEEDED(m_pGraph->FindFilterByName(name, filter.put())) && filter;
  }
};

class VideoClipSoundOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_daemon.Running()) << "no private PulseAudio server";
    const std::string encoders = CommandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
    if (encoders.find(" mpeg4 ") == std::string::npos || encoders.find(" aac ") == std::string::npos) {
      GTEST_SKIP() << "this ffmpeg cannot encode MPEG-4 video and AAC sound";
    }
    m_clip = ToneClip();
    ASSERT_FALSE(m_clip.empty()) << "ffmpeg could not make the clip";
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    // libavformat and libavcodec go with the splitter when the last graph frees it and leave their one-time
    // tables behind; the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE splitter = LoadLibrary("OrnSplitter.ax");
    ASSERT_NE(splitter, nullptr);
  }

  // Leaves the server with exactly these null sinks ("name|description"), the virtual device's included
  // only when listed.
  static void KeepOnlySinks(const std::vector<std::string>& sinks) {
    ASSERT_TRUE(RunShell("for m in $(pactl list short modules | awk '/module-null-sink/ {print $1}'); do "
                         "pactl unload-module $m; done"));
    for (const std::string& sink : sinks) {
      const size_t bar = sink.find('|');
      ASSERT_TRUE(RunShell("pactl load-module module-null-sink sink_name=" + sink.substr(0, bar) +
                           " sink_properties=device.description=" + sink.substr(bar + 1) + " >/dev/null"));
    }
  }

  CPulseDaemon m_daemon;
  CFakeCaptureOwner m_owner;
  std::string m_clip;
};
}  // namespace

TEST_F(VideoClipSoundOnServer, TheClipsSoundIsHeardOnTheVirtualDeviceAtItsPitchAndPace) {
  CInspectedClip capture(&m_owner, m_clip, nullptr, nullptr, -1);
  ASSERT_TRUE(capture.Ready()) << m_owner.LastBox();
  EXPECT_TRUE(capture.HasFilter(u"Ornvis Audio Clip Renderer"));
  EXPECT_TRUE(capture.HasFilter(u"OrnAudioDecoder"));
  EXPECT_FALSE(capture.HasFilter(u"Null Audio(by Orn.)"));
  EXPECT_TRUE(m_owner.logs.empty()) << m_owner.LastLog();

  CPulseMonitorRecording heard(kVaudioMonitor, "clip-sound.raw");
  ASSERT_TRUE(capture.PlayVideo()) << m_owner.LastBox();
  // The tone lasts two seconds of the clip; its tail passes the sink a moment later.
  std::this_thread::sleep_for(std::chrono::duration<double>(kClipToneSeconds + 1.5));
  const HeardTone tone = MeasureTone(heard.Finish(), CPulseMonitorRecording::kRate, 2, 0);
  EXPECT_NEAR(tone.hz, kToneHz, kToneHz * 0.03);
  // Whole and at the clip's pace: neither cut short nor stretched by gaps.
  EXPECT_NEAR(tone.seconds, kClipToneSeconds, 0.3);
  EXPECT_LT(tone.gap, 0.1);
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(VideoClipSoundOnServer, WithoutTheDevicesPlainRendererTheClipPlaysSilentlyAndOnlyTheLogSaysSo) {
  const std::vector<std::string> cases[] = {
      {"speakers|Speakers"},
      // An entry of the device meant for another sound interface is never the clip's renderer.
      {"speakers|Speakers", "ornvis_ds|Ornvis_DirectSound_Output"},
  };
  for (const std::vector<std::string>& sinks : cases) {
    KeepOnlySinks(sinks);
    const std::string label = sinks.back();
    CFakeCaptureOwner owner;
    CInspectedClip capture(&owner, m_clip, nullptr, nullptr, -1);
    ASSERT_TRUE(capture.Ready()) << label << ": " << owner.LastBox();
    EXPECT_TRUE(capture.HasFilter(u"Null Audio(by Orn.)")) << label;
    EXPECT_FALSE(capture.HasFilter(u"Ornvis Audio Clip Renderer")) << label;
    EXPECT_FALSE(capture.HasFilter(u"OrnAudioDecoder")) << label;
    EXPECT_TRUE(owner.boxes.empty()) << label << ": " << owner.LastBox();
    EXPECT_FALSE(owner.logs.empty()) << label;
    ASSERT_TRUE(capture.PlayVideo()) << label << ": " << owner.LastBox();
  }
}
