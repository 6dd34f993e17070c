// The PulseAudio renderer playing a clip's PCM into the virtual audio device's sink: the tone heard on the
// sink's monitor (recorded with parecord) has its pitch and is heard when its sample times say,
// pause, run and stop never hang, and a missing sink or server fails the start.
#include "platform/devices/PulseAudioRenderer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/devices/PulseCaptureFilter.h"
#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/platform/devices/PulseMonitorRecording.h"
#include "tests/platform/devices/PulseToneSource.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

namespace {
// What the virtual audio device's sink plays, heard on its monitor.
class CMonitorRecording : public CPulseMonitorRecording {
 public:
  CMonitorRecording() : CPulseMonitorRecording(kVaudioMonitor, "heard.raw") {}
};

struct PlaybackGraph {
  PlaybackGraph(const std::string& sink, double seconds, double gapSeconds = 0)
      : graph(NewGraph()), source(CPulseToneSource::Create(seconds, gapSeconds)) {
    EXPECT_EQ(CPulseAudioRenderer::Create(sink, IID_IBaseFilter, renderer.put_void()), S_OK);
    EXPECT_EQ(graph->AddFilter(source.get(), u"Clip"), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer.get(), u"Ornvis Audio Clip Renderer"), S_OK);
    EXPECT_EQ(graph->Connect(FirstPin(source.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get()),
              S_OK);
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }
  ~PlaybackGraph() { control->Stop(); }

  CGraphRef<IGraphBuilder> graph;
  CGraphRef<IBaseFilter> source;
  CGraphRef<IBaseFilter> renderer;
  CGraphRef<IMediaControl> control;
};

class PulseRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_daemon.Running()) << "no private PulseAudio server"; }
  CPulseDaemon m_daemon;
};

TEST_F(PulseRendererTest, ClipPlaysIntoTheSinkAtItsPitchWhenItsSampleTimesSay) {
  // Two seconds of tone whose second half is stamped a second late: played by the clock, the sink falls
  // silent for that second, and the clip cannot end before its last sample's time.
  constexpr double kToneSeconds = 2.0;
  constexpr double kGapSeconds = 1.0;
  CMonitorRecording heard;
  PlaybackGraph playback(kVaudioSink, kToneSeconds, kGapSeconds);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(playback.graph.get(), EC_COMPLETE, kPatienceMs));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took.count(), kToneSeconds + kGapSeconds - 0.3);
  usleep(500000);  // the sink's buffer plays out
  playback.control->Stop();

  const std::vector<int16_t> sound = heard.Finish();
  const HeardTone left = MeasureTone(sound, 44100, 2, 0);
  const HeardTone right = MeasureTone(sound, 44100, 2, 1);
  EXPECT_NEAR(left.hz, kLeftHz, kLeftHz * 0.03);
  EXPECT_NEAR(right.hz, kRightHz, kRightHz * 0.03);
  EXPECT_NEAR(left.seconds, kToneSeconds + kGapSeconds, 0.3);
  EXPECT_NEAR(left.gap, kGapSeconds, 0.3);
}

TEST_F(PulseRendererTest, PauseRunAndStopNeverHangAndTheClipStillEnds) {
  PlaybackGraph playback(kVaudioSink, 1.5);
  ASSERT_EQ(playback.control->Run(), S_OK);
  usleep(300000);
  // Paused, the streaming thread waits inside the renderer; the UI thread must get through every change.
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { playback.control->Pause(); }));
  OAFilterState state = 0;
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { playback.control->GetState(1000, &state); }));
  EXPECT_EQ(state, State_Paused);
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { playback.control->Run(); }));
  EXPECT_TRUE(WaitForEvent(playback.graph.get(), EC_COMPLETE, kPatienceMs)) << "the clip did not resume";

  PlaybackGraph longClip(kVaudioSink, 60.0);
  ASSERT_EQ(longClip.control->Run(), S_OK);
  usleep(300000);
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { longClip.control->Pause(); }));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { longClip.control->Stop(); }));
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { longClip.control->Run(); }));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { longClip.control->Stop(); }));
}

TEST_F(PulseRendererTest, RenderingASoundPinEndsInTheDefaultRenderer) {
  // As a listening graph does: the capture device's pin is rendered, and the graph picks the renderer.
  ASSERT_EQ(CPulseAudioRenderer::RegisterWithMapper(), S_OK);
  auto graph = NewGraph();
  CGraphRef<IBaseFilter> capture;
  ASSERT_EQ(CPulseCaptureFilter::Create(kVaudioMonitor, IID_IBaseFilter, capture.put_void()), S_OK);
  ASSERT_EQ(graph->AddFilter(capture.get(), u"Ornvis Audio Driver"), S_OK);
  auto out = FirstPin(capture.get(), PINDIR_OUTPUT);
  ASSERT_EQ(graph->Render(out.get()), S_OK);
  CGraphRef<IPin> peer;
  ASSERT_EQ(out->ConnectedTo(peer.put()), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
  auto renderer = CGraphRef<IBaseFilter>::Adopt(info.pFilter);
  CLSID clsid{};
  renderer->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_AudioRender);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { EXPECT_EQ(control->Run(), S_OK); }));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { control->Stop(); }));
  EXPECT_EQ(CPulseAudioRenderer::UnregisterFromMapper(), S_OK);
}

TEST_F(PulseRendererTest, ServerThatGoesAwayEndsTheStreamWithAnErrorAndStopReturns) {
  PlaybackGraph playback(kVaudioSink, 60.0);
  ASSERT_EQ(playback.control->Run(), S_OK);
  usleep(300000);
  m_daemon.Stop();
  EXPECT_TRUE(WaitForEvent(playback.graph.get(), EC_ERRORABORT, kPatienceMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { playback.control->Stop(); }));
}

TEST_F(PulseRendererTest, UnknownSinkFailsToStart) {
  PlaybackGraph playback("no_such_sink", 1.0);
  HRESULT hr = S_OK;
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { hr = playback.control->Run(); }));
  EXPECT_EQ(hr, VFW_E_NO_AUDIO_HARDWARE);
}

TEST(PulseRendererWithoutServer, StartFailsAtOnceInsteadOfHanging) {
  KeepPulseClientsPrivate();
  PlaybackGraph playback(kVaudioSink, 1.0);
  HRESULT hr = S_OK;
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { hr = playback.control->Pause(); }));
  EXPECT_EQ(hr, VFW_E_NO_AUDIO_HARDWARE);
}

TEST(PulseRendererTypes, TakesPcmThatCanBePlayedAndNothingElse) {
  CGraphRef<IBaseFilter> renderer;
  ASSERT_EQ(CPulseAudioRenderer::Create(kVaudioSink, IID_IBaseFilter, renderer.put_void()), S_OK);
  auto pin = FirstPin(renderer.get(), PINDIR_INPUT);
  auto floating = PcmMediaType(44100, 2, 32);
  floating.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
  auto noFormat = PcmMediaType(44100, 2, 16);
  noFormat.ResetFormatBuffer();
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT accepted;
  } cases[] = {
      {"16-bit stereo 44100", PcmMediaType(44100, 2, 16), S_OK},
      {"8-bit mono 8000", PcmMediaType(8000, 1, 8), S_OK},
      {"24-bit 5.1 48000", PcmMediaType(48000, 6, 24), S_OK},
      {"12-bit", PcmMediaType(44100, 2, 12), S_FALSE},
      {"no channels", PcmMediaType(44100, 0, 16), S_FALSE},
      {"float subtype", floating, S_FALSE},
      {"no format block", noFormat, S_FALSE},
  };
  for (Case& c : cases) EXPECT_EQ(pin->QueryAccept(&c.type), c.accepted) << c.what;
}
}  // namespace
