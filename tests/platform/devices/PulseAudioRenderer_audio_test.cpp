// The PulseAudio renderer playing a clip's PCM into the virtual audio device's sink: the tone heard on the
// sink's monitor (recorded with parecord) has its pitch and is heard when its sample times say, a seek
// drops the old position's sound, the end of the stream counts only once the sink has played it out,
// pause, run and stop never hang, and a missing sink or server fails the start. Against a private server
// (tests/support/PulseDaemon).
#include "platform/devices/PulseAudioRenderer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>

#include "platform/devices/PulseCaptureFilter.h"
#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/base/SourceSeeking.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaGuids.h"
#include "tests/platform/devices/PulseMonitorRecording.h"
#include "tests/platform/devices/PulseToneSource.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

namespace {
constexpr unsigned kRate = CPulseMonitorRecording::kRate;
constexpr unsigned kChannels = CPulseMonitorRecording::kChannels;

// What the virtual audio device's sink plays, heard on its monitor.
class CMonitorRecording : public CPulseMonitorRecording {
 public:
  CMonitorRecording() : CMonitorRecording(NextFileName()) {}

  // What the recorder has written out so far, whole frames only.
  std::vector<int16_t> SoFar() const {
    std::vector<int16_t> sound = ReadRaw(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + m_fileName);
    sound.resize(sound.size() - sound.size() % kChannels);
    return sound;
  }
  size_t FramesSoFar() const { return SoFar().size() / kChannels; }

  // Waits until what was recorded so far satisfies heard; false at the (generous) deadline.
  bool WaitUntil(const std::function<bool(const std::vector<int16_t>&)>& heard) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (heard(SoFar())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  explicit CMonitorRecording(std::string fileName)
      : CPulseMonitorRecording(kVaudioMonitor, fileName), m_fileName(std::move(fileName)) {}
  // A file of its own for every recording: a recorder of an earlier one may still be writing its last bytes.
  static std::string NextFileName() {
    static std::atomic<int> count{0};
    return "heard-" + std::to_string(++count) + ".raw";
  }

  std::string m_fileName;
};

// The tone on the left channel was heard and has been followed by a tenth of a second of quiet: the
// recorder has everything the sink played of it.
bool ToneOver(const std::vector<int16_t>& sound) {
  const HeardTone tone = MeasureTone(sound, kRate, kChannels, 0);
  if (tone.seconds <= 0) return false;
  const size_t frames = sound.size() / kChannels;
  size_t lastLoud = frames;
  while (lastLoud > 0 && std::abs(sound[(lastLoud - 1) * kChannels]) <= kToneAmplitude / 4) --lastLoud;
  return frames - lastLoud >= kRate / 10;
}

// The amplitude of the hz component of one channel over frames [from, from + count), by a single-bin DFT.
double Amplitude(const std::vector<int16_t>& sound, size_t from, size_t count, double hz) {
  double re = 0;
  double im = 0;
  for (size_t i = 0; i < count; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    const double x = sound[(from + i) * kChannels];
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(count);
}

// How long each pitch is heard on the left channel from frame `from` on, in 20 ms windows: a window
// counts for the pitch that is loud in it.
struct PitchTimes {
  double low = 0;
  double high = 0;
};
PitchTimes HeardPitches(const std::vector<int16_t>& sound, size_t from, double lowHz, double highHz) {
  constexpr size_t kWindow = kRate / 50;
  constexpr double kWindowSeconds = 0.02;
  PitchTimes times;
  for (size_t at = from; at + kWindow <= sound.size() / kChannels; at += kWindow) {
    const double low = Amplitude(sound, at, kWindow, lowHz);
    const double high = Amplitude(sound, at, kWindow, highHz);
    if (std::max(low, high) < kToneAmplitude / 4.0) continue;
    (low > high ? times.low : times.high) += kWindowSeconds;
  }
  return times;
}

struct PlaybackGraph {
  PlaybackGraph(const std::string& sink, double seconds, double gapSeconds = 0)
      : PlaybackGraph(sink, CPulseToneSource::Create(seconds, gapSeconds)) {}
  PlaybackGraph(const std::string& sink, CGraphRef<IBaseFilter> clip)
      : graph(NewGraph()), source(std::move(clip)) {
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

// A clip for the seek test, made as it is read: kClipLength of sound, kLeftHz on both channels before
// kSwitchAt and an octave higher from there. Seekable as a file source is: a new start flushes
// downstream, and sample times start at 0 again.
constexpr REFERENCE_TIME kClipLength = 600000000;  // 60 s
constexpr REFERENCE_TIME kSwitchAt = 300000000;    // 30 s
const CLSID kSwitchingToneClsid = MakeGuid("6F1D0C20-0000-4000-8000-0000000000A2");

class CSwitchingTonePin : public CSourceStream, public CSourceSeeking {
 public:
  CSwitchingTonePin(HRESULT* phr, CSource* pFilter)
      : CSourceStream("switching tone", phr, pFilter, u"Out"),
        CSourceSeeking("switching tone seeking", static_cast<IPin*>(this), phr, pFilter->pStateLock()) {
    m_rtDuration = m_rtStop = kClipLength;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT GetMediaType(CMediaType* pMediaType) override {
    *pMediaType = PcmMediaType(kRate, kChannels, 16);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
    pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 4);
    pRequest->cbBuffer = static_cast<LONG>(kFramesPerSample * kChannels * 2);
    pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
  }
  HRESULT OnThreadStartPlay() override {
    m_sent = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* pSample) override {
    const size_t first = m_startFrame + m_sent;
    const size_t end = FrameAt(kClipLength);
    if (first >= end) return S_FALSE;
    const size_t frames = std::min(kFramesPerSample, end - first);
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    auto* samples = reinterpret_cast<int16_t*>(data);
    for (size_t i = 0; i < frames; ++i) {
      const size_t n = first + i;
      const double hz = n < FrameAt(kSwitchAt) ? kLeftHz : 2 * kLeftHz;
      const auto value = static_cast<int16_t>(
          std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kRate)));
      for (unsigned c = 0; c < kChannels; ++c) samples[i * kChannels + c] = value;
    }
    pSample->SetActualDataLength(static_cast<LONG>(frames * kChannels * 2));
    REFERENCE_TIME start = TimeOf(m_sent);
    m_sent += frames;
    REFERENCE_TIME stop = TimeOf(m_sent);
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    return S_OK;
  }

  HRESULT ChangeStart() override {
    {
      CAutoLock lock(CSourceSeeking::m_pLock);
      m_startFrame = FrameAt(m_rtStart);
    }
    if (!ThreadExists()) return S_OK;
    // As a file source seeks: flush downstream (which releases the streaming thread), stop the thread,
    // end the flush and push again from the new start.
    DeliverBeginFlush();
    CSourceStream::Stop();
    DeliverEndFlush();
    return CSourceStream::Pause();
  }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

 private:
  static constexpr size_t kFramesPerSample = kRate / 50;
  static size_t FrameAt(REFERENCE_TIME t) { return static_cast<size_t>(t * kRate / 10000000); }
  static REFERENCE_TIME TimeOf(size_t frames) { return static_cast<REFERENCE_TIME>(frames) * 10000000 / kRate; }

  std::atomic<size_t> m_startFrame{0};
  size_t m_sent = 0;  // frames delivered since the start, streaming thread only
};

class CSwitchingToneSource : public CSource {
 public:
  static CGraphRef<IBaseFilter> Create() {
    auto* source = new CSwitchingToneSource;
    CGraphRef<IBaseFilter> filter;
    source->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
    return filter;
  }

 private:
  CSwitchingToneSource() : CSource("switching tone source", nullptr, kSwitchingToneClsid) {
    HRESULT hr = S_OK;
    new CSwitchingTonePin(&hr, this);
  }
};

class PulseRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_daemon.Running()) << "no private PulseAudio server"; }
  CPulseDaemon m_daemon;
};

TEST_F(PulseRendererTest, ClipPlaysIntoTheSinkAtItsPitchWhenItsSampleTimesSay) {
  // Two seconds of tone whose second half is stamped a second late: played by the clock, the sink falls
  // silent for exactly that second (the second half starts neither early nor late), and the clip cannot
  // end before its last sample's time.
  constexpr double kToneSeconds = 2.0;
  constexpr double kGapSeconds = 1.0;
  CMonitorRecording heard;
  PlaybackGraph playback(kVaudioSink, kToneSeconds, kGapSeconds);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(playback.graph.get(), EC_COMPLETE, kPatienceMs));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took.count(), kToneSeconds + kGapSeconds - 0.05);
  ASSERT_TRUE(heard.WaitUntil(ToneOver)) << "the recorder never heard the tone end";
  playback.control->Stop();

  const std::vector<int16_t> sound = heard.Finish();
  const HeardTone left = MeasureTone(sound, kRate, kChannels, 0);
  const HeardTone right = MeasureTone(sound, kRate, kChannels, 1);
  EXPECT_NEAR(left.hz, kLeftHz, kLeftHz * 0.01);
  EXPECT_NEAR(right.hz, kRightHz, kRightHz * 0.01);
  EXPECT_NEAR(left.seconds, kToneSeconds + kGapSeconds, 0.06);
  EXPECT_NEAR(left.gap, kGapSeconds, 0.04);
}

TEST_F(PulseRendererTest, SeekDropsTheOldSoundAndOnlyTheNewPositionIsHeard) {
  CMonitorRecording heard;
  PlaybackGraph playback(kVaudioSink, CSwitchingToneSource::Create());
  auto seeking = Query<IMediaSeeking>(playback.graph.get(), IID_IMediaSeeking);
  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(heard.WaitUntil([](const std::vector<int16_t>& sound) {
    return HeardPitches(sound, 0, kLeftHz, 2 * kLeftHz).low >= 0.5;
  })) << "the clip's first sound was never heard";

  const size_t seekedAt = heard.FramesSoFar();
  LONGLONG target = kSwitchAt;
  ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(heard.WaitUntil([&](const std::vector<int16_t>& sound) {
    return HeardPitches(sound, seekedAt, kLeftHz, 2 * kLeftHz).high >= 0.5;
  })) << "the new position's sound was never heard";
  playback.control->Stop();

  // What the sink had already played before the seek may still reach the recorder; the sound it held
  // for later must not.
  const PitchTimes afterSeek = HeardPitches(heard.Finish(), seekedAt, kLeftHz, 2 * kLeftHz);
  EXPECT_LE(afterSeek.low, 0.04) << "the old position's sound went on playing after the seek";
}

TEST_F(PulseRendererTest, StopSilencesTheSinkAtOnce) {
  CMonitorRecording heard;
  PlaybackGraph playback(kVaudioSink, CSwitchingToneSource::Create());
  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(heard.WaitUntil([](const std::vector<int16_t>& sound) {
    return HeardPitches(sound, 0, kLeftHz, 2 * kLeftHz).low >= 0.5;
  })) << "the clip's sound was never heard";

  const size_t stoppedAt = heard.FramesSoFar();
  ASSERT_EQ(playback.control->Stop(), S_OK);
  ASSERT_TRUE(heard.WaitUntil([&](const std::vector<int16_t>& sound) {
    return sound.size() / kChannels >= stoppedAt + kRate / 2;
  })) << "the recorder stalled";
  const PitchTimes afterStop = HeardPitches(heard.Finish(), stoppedAt, kLeftHz, 2 * kLeftHz);
  EXPECT_LE(afterStop.low + afterStop.high, 0.04) << "the sink went on playing after the stop";
}

TEST_F(PulseRendererTest, EndOfStreamCountsOnlyOnceTheSinkHasPlayedItAllOut) {
  // Played by the clock the sink holds a lead of sound when the last sample is handed over; without a
  // clock it holds all it can take. Either way, when the end is signalled the recorder already has all of
  // the tone it will ever hear, give or take one of its own fragments.
  constexpr double kToneSeconds = 1.0;
  for (const bool withClock : {true, false}) {
    SCOPED_TRACE(withClock ? "graph clock" : "no clock");
    CMonitorRecording heard;
    PlaybackGraph playback(kVaudioSink, kToneSeconds);
    if (!withClock) {
      ASSERT_EQ(Query<IMediaFilter>(playback.graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
    }
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(WaitForEvent(playback.graph.get(), EC_COMPLETE, kPatienceMs));
    const HeardTone atTheEnd = MeasureTone(heard.SoFar(), kRate, kChannels, 0);
    ASSERT_TRUE(heard.WaitUntil(ToneOver)) << "the recorder never heard the tone end";
    const HeardTone all = MeasureTone(heard.SoFar(), kRate, kChannels, 0);
    EXPECT_NEAR(all.seconds, kToneSeconds, 0.05);
    EXPECT_GE(atTheEnd.seconds, all.seconds - 0.03) << "the end was signalled before the sound had played out";
  }
}

TEST_F(PulseRendererTest, EndOfStreamWhilePausedCountsOnlyAfterRunHasPlayedItOut) {
  // Without a clock the last sample reaches the sink while the sink still holds a fifth of a second of the
  // tone: paused then, that sound waits, and so does the end.
  constexpr double kToneSeconds = 0.6;
  CMonitorRecording heard;
  PlaybackGraph playback(kVaudioSink, kToneSeconds);
  ASSERT_EQ(Query<IMediaFilter>(playback.graph.get(), IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(heard.WaitUntil([&](const std::vector<int16_t>& sound) {
    return MeasureTone(sound, kRate, kChannels, 0).seconds >= kToneSeconds / 2;
  }));
  ASSERT_EQ(playback.control->Pause(), S_OK);
  EXPECT_FALSE(WaitForEvent(playback.graph.get(), EC_COMPLETE, 1000)) << "the end was signalled while paused";
  const double heardWhenPaused = MeasureTone(heard.SoFar(), kRate, kChannels, 0).seconds;
  EXPECT_LT(heardWhenPaused, kToneSeconds - 0.05) << "the pause did not hold the sound";

  ASSERT_EQ(playback.control->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(playback.graph.get(), EC_COMPLETE, kPatienceMs));
  const HeardTone atTheEnd = MeasureTone(heard.SoFar(), kRate, kChannels, 0);
  ASSERT_TRUE(heard.WaitUntil(ToneOver)) << "the recorder never heard the tone end";
  const HeardTone all = MeasureTone(heard.SoFar(), kRate, kChannels, 0);
  // The pause shows as a gap inside the tone; the tone itself is all there, and was when the end came.
  EXPECT_GE(all.gap, 0.9);
  EXPECT_NEAR(all.seconds - all.gap, kToneSeconds, 0.05);
  EXPECT_GE(atTheEnd.seconds, all.seconds - 0.03) << "the end was signalled before the sound had played out";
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
}  // namespace
