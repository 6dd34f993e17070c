// The PulseAudio capture filter on the virtual audio device's monitor: a tone played into the sink comes
// out as PCM of the right format and pitch with gapless sample times; IAMStreamConfig formats; pause, stop
// and a vanishing server never hang the graph.
#include "platform/devices/PulseCaptureFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/devices/PulseStream.h"
#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "tests/platform/devices/PulseSoundCollector.h"
#include "tests/platform/devices/PulseToneTools.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/PulseDaemon.h"

namespace {
// Sets both the length of the generated tone and the length MeasureTone has to find in the
// recording.
constexpr double kToneSeconds = 1.0;

// An absent or short format block gives an all-zero structure, so the caller's comparisons fail
// without reading past the block. The result is a copy and outlives the media type.
WAVEFORMATEX WaveFormatOf(const AM_MEDIA_TYPE& mt) {
  WAVEFORMATEX wfx{};
  if (mt.pbFormat != nullptr && mt.cbFormat >= sizeof wfx) std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
  return wfx;
}

// Plays a tone of that rate and channel count into the sink and returns when the sink has played it.
bool PlayToneIntoSink(unsigned rate, unsigned channels) {
  // XDG_RUNTIME_DIR has to be set by now, because std::string cannot be built from a null getenv
  // result.
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tone.raw";
  if (!WriteRaw(path, ToneFrames(rate, channels, kToneSeconds))) return false;
  // The raw file has no header, so format, rate and channels here must match what ToneFrames
  // produced. The command is not put in the background, so the shell waits for the player.
  return RunShell("pacat --playback --raw --device=" + std::string(kVaudioSink) + " --format=s16le --rate=" +
                  std::to_string(rate) + " --channels=" + std::to_string(channels) + " " + path);
}

// The capture filter on a source, its pin through a sample grabber that keeps the sound, into a Null Renderer.
struct CaptureGraph {
  // Adds the filters but leaves them unconnected, so that a test can set a format before it calls
  // Connect.
  explicit CaptureGraph(const std::string& sourceName)
      : graph(NewGraph()), collector(CGraphRef<CPulseSoundCollector>::Adopt(new CPulseSoundCollector())) {
    EXPECT_EQ(CPulseCaptureFilter::Create(sourceName, IID_IBaseFilter, source.put_void()), S_OK);
    grabber = NewBuiltinFilter(CLSID_SampleGrabber);
    renderer = NewBuiltinFilter(CLSID_NullRenderer);
    EXPECT_EQ(graph->AddFilter(source.get(), u"Ornvis Audio Driver"), S_OK);
    EXPECT_EQ(graph->AddFilter(grabber.get(), u"Audio Grabber"), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer.get(), u"Null Audio"), S_OK);
    // Callback method 0 selects SampleCB, which receives the media sample with its times; method 1
    // would select BufferCB, which keeps nothing here.
    Query<ISampleGrabber>(grabber.get(), IID_ISampleGrabber)->SetCallback(collector.get(), 0);
  }
  // Stops streaming before the members let go of the filters and the collector. The control is
  // null if Connect was not called or its first link failed.
  ~CaptureGraph() {
    if (control) control->Stop();
  }
  // Also fetches the media control, so tests must call this before they use control. A failed
  // first link returns early and leaves control null.
  HRESULT Connect() {
    HRESULT hr = graph->Connect(FirstPin(source.get(), PINDIR_OUTPUT).get(), FirstPin(grabber.get(), PINDIR_INPUT).get());
    if (FAILED(hr)) return hr;
    hr = graph->Connect(FirstPin(grabber.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get());
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    return hr;
  }
  // Works before and after Connect, since it needs only the graph and the source filter; the
  // format test uses it in both states.
  CGraphRef<IAMStreamConfig> StreamConfig() {
    // As a recording finds it: the capture pin's interface through the capture graph builder.
    CGraphRef<ICaptureGraphBuilder2> builder;
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.put_void()),
              S_OK);
    builder->SetFiltergraph(graph.get());
    CGraphRef<IAMStreamConfig> config;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, source.get(), IID_IAMStreamConfig,
                                     config.put_void()),
              S_OK);
    return config;
  }
  CMediaType ConnectedType() {
    CMediaType mt;
    FirstPin(source.get(), PINDIR_OUTPUT)->ConnectionMediaType(&mt);
    return mt;
  }

  // Members are released in reverse order, so the graph and the collector outlast the fixture's
  // own references to the filters.
  CGraphRef<IGraphBuilder> graph;
  CGraphRef<CPulseSoundCollector> collector;
  CGraphRef<IBaseFilter> source;
  CGraphRef<IBaseFilter> grabber;
  CGraphRef<IBaseFilter> renderer;
  CGraphRef<IMediaControl> control;
};

class PulseCaptureTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on a
  // running server.
  void SetUp() override { ASSERT_TRUE(m_daemon.Running()) << "no private PulseAudio server"; }
  // Belongs to the fixture, so it outlives the CaptureGraph that each test body creates as a
  // local.
  CPulseDaemon m_daemon;
};

// When the format is chosen through IAMStreamConfig: never (the filter's own), before the pin is
// connected, or after (the pin is reconnected with it).
enum class Choose { Never, BeforeConnect, AfterConnect };

// Rate and channels are both the format to ask for and the format to expect. With Choose::Never
// nothing is asked for, so they must equal the filter's own default.
struct CaptureCase {
  const char* name;
  Choose choose;
  unsigned rate;
  unsigned channels;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the structure's
// raw bytes.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class PulseCaptureFormatTest : public PulseCaptureTest, public ::testing::WithParamInterface<CaptureCase> {};

// Three things must agree for each case: the connected type, the tone measured in the collected
// PCM, and the sample times against the byte counts.
TEST_P(PulseCaptureFormatTest, ToneIntoTheSinkComesOutOfItsMonitorAtItsPitchWithGaplessTimes) {
  const CaptureCase& c = GetParam();
  CaptureGraph capture(kVaudioMonitor);
  CMediaType wanted = PcmMediaType(c.rate, static_cast<WORD>(c.channels), 16);
  if (c.choose == Choose::BeforeConnect) {
    ASSERT_EQ(capture.StreamConfig()->SetFormat(&wanted), S_OK);
  }
  ASSERT_EQ(capture.Connect(), S_OK);
  if (c.choose == Choose::AfterConnect) {
    ASSERT_EQ(capture.StreamConfig()->SetFormat(&wanted), S_OK);
  }
  // Read after any reconnection, so it shows the type in force when the graph runs.
  const WAVEFORMATEX wfx = WaveFormatOf(capture.ConnectedType());
  EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wfx.nSamplesPerSec, c.rate);
  EXPECT_EQ(wfx.nChannels, c.channels);
  EXPECT_EQ(wfx.wBitsPerSample, 16);

  ASSERT_EQ(capture.control->Run(), S_OK);
  // Samples must already be flowing before the tone starts, or its beginning could be missed and
  // the measured length come out short.
  ASSERT_TRUE(capture.collector->WaitBeyond(2, kPatienceMs)) << "no sound came while running";
  ASSERT_TRUE(PlayToneIntoSink(c.rate, c.channels));
  // The tone's tail reaches the monitor a moment after the player is done.
  const size_t played = capture.collector->Spans().size();
  // WaitBeyond wants more than the given count: with 100 samples at this point it returns once 126
  // have arrived.
  ASSERT_TRUE(capture.collector->WaitBeyond(played + 25, kPatienceMs));
  ASSERT_EQ(capture.control->Stop(), S_OK);

  const std::vector<int16_t> sound = capture.collector->Samples();
  for (unsigned channel = 0; channel < c.channels; ++channel) {
    const HeardTone tone = MeasureTone(sound, c.rate, c.channels, channel);
    // The two channels carry different pitches, so swapped or mixed channels show up as a wrong
    // frequency. A mono case has the left pitch only.
    const double hz = channel == 0 ? kLeftHz : kRightHz;
    EXPECT_NEAR(tone.hz, hz, hz * 0.03) << "channel " << channel;
    EXPECT_NEAR(tone.seconds, kToneSeconds, 0.2) << "channel " << channel;
  }
  // Each sample starts where the one before it stopped, and its length matches its time span.
  const auto spans = capture.collector->Spans();
  // Two bytes per 16-bit value: 4 bytes per frame for stereo, 2 for mono.
  const auto frameBytes = static_cast<LONG>(2 * c.channels);
  for (size_t i = 0; i < spans.size(); ++i) {
    const REFERENCE_TIME frames = spans[i].bytes / frameBytes;
    // Times count 100 ns units, so 441 frames at 44100 Hz span 441 * 1e7 / 44100 = 100000 units.
    // The tolerance of one unit leaves room for rounding to whole units.
    EXPECT_NEAR(static_cast<double>(spans[i].stop - spans[i].start), frames * 1e7 / c.rate, 1.0) << "sample " << i;
    if (i > 0) {
      EXPECT_EQ(spans[i].start, spans[i - 1].stop) << "sample " << i;
    }
  }
  // front() needs at least one span, which the waits above have ensured.
  EXPECT_GE(spans.front().start, 0);
}

// The last argument turns each case name into part of the test name, so the names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, PulseCaptureFormatTest,
                         ::testing::Values(CaptureCase{"Default", Choose::Never, 44100, 2},
                                           CaptureCase{"Mono48000", Choose::BeforeConnect, 48000, 1},
                                           CaptureCase{"Stereo22050Reconnected", Choose::AfterConnect, 22050, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseCaptureTest, StreamConfigOffersPcmAndRefusesWhatItCannotRecord) {
  CaptureGraph capture(kVaudioMonitor);
  auto config = capture.StreamConfig();
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_EQ(count, 1);
  // Callers size the buffer for GetStreamCaps by this value, so it is checked before caps is
  // handed over as raw bytes.
  ASSERT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
  AM_MEDIA_TYPE* offered = nullptr;
  AUDIO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(config->GetStreamCaps(0, &offered, reinterpret_cast<BYTE*>(&caps)), S_OK);
  const WAVEFORMATEX preferred = WaveFormatOf(*offered);
  // The caller owns the returned type and its format block. Freeing it here is fine because
  // preferred is already a copy.
  DeleteMediaType(offered);
  EXPECT_EQ(preferred.nSamplesPerSec, 44100u);
  EXPECT_EQ(preferred.nChannels, 2);
  EXPECT_EQ(preferred.wBitsPerSample, 16);
  EXPECT_EQ(caps.guid, MEDIATYPE_Audio);
  EXPECT_LE(caps.MinimumSampleFrequency, 44100u);
  EXPECT_GE(caps.MaximumSampleFrequency, 44100u);

  // Two 16-bit channels make 4-byte frames, so a block size of 2 contradicts the other fields,
  // each of which is acceptable alone.
  auto lying = PcmMediaType(44100, 2, 16);
  reinterpret_cast<WAVEFORMATEX*>(lying.Format())->nBlockAlign = 2;  // says mono-sized frames
  auto floating = PcmMediaType(44100, 2, 16);
  floating.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
  struct Refused {
    const char* what;
    CMediaType type;
  } refused[] = {
      {"six channels", PcmMediaType(44100, 6, 16)},
      {"rate above the capability", PcmMediaType(96000, 2, 16)},
      {"24-bit", PcmMediaType(44100, 2, 24)},
      {"block size contradicting the layout", lying},
      {"not PCM", floating},
  };
  for (Refused& r : refused) EXPECT_EQ(config->SetFormat(&r.type), VFW_E_INVALIDMEDIATYPE) << r.what;
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);

  AM_MEDIA_TYPE* current = nullptr;
  // A refused SetFormat must leave the current format as it was. The 96000 Hz row is the one whose
  // rate would show here.
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(WaveFormatOf(*current).nSamplesPerSec, 44100u);
  DeleteMediaType(current);
}

TEST_F(PulseCaptureTest, PausingHaltsTheSoundAndNeitherRunNorStopHangs) {
  CaptureGraph capture(kVaudioMonitor);
  ASSERT_EQ(capture.Connect(), S_OK);
  ASSERT_EQ(capture.control->Run(), S_OK);
  ASSERT_TRUE(capture.collector->WaitBeyond(3, kPatienceMs));
  // Paused, the streaming thread waits for sound that does not come; stop must still get through.
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { capture.control->Pause(); }));
  // Counted after Pause has returned, so the wait below needs at least four samples newer than
  // this point before sound counts as resumed.
  const size_t beforeRun = capture.collector->Spans().size();
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { capture.control->Run(); }));
  ASSERT_TRUE(capture.collector->WaitBeyond(beforeRun + 3, kPatienceMs)) << "sound did not resume";
  // Pauses again so that Stop is called from the paused state, where the streaming thread may be
  // waiting.
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { capture.control->Pause(); }));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { capture.control->Stop(); }));
  // Times never run backwards across the pause.
  const auto spans = capture.collector->Spans();
  // Only the order is checked, not equality as in the format test: a pause may leave a gap between
  // two samples, but they must not overlap.
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_GE(spans[i].start, spans[i - 1].stop) << "sample " << i;
}

TEST_F(PulseCaptureTest, ServerThatGoesAwayEndsTheStreamWithAnErrorAndStopReturns) {
  CaptureGraph capture(kVaudioMonitor);
  ASSERT_EQ(capture.Connect(), S_OK);
  ASSERT_EQ(capture.control->Run(), S_OK);
  ASSERT_TRUE(capture.collector->WaitBeyond(2, kPatienceMs));
  // Taken away while samples are flowing, so the loss has to be noticed by the running stream and
  // reported through the graph's event queue.
  m_daemon.Stop();
  EXPECT_TRUE(WaitForEvent(capture.graph.get(), EC_ERRORABORT, kPatienceMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { capture.control->Stop(); }));
}

// Connecting succeeds even with an unknown name; the source is first needed when the graph starts,
// so the error is expected from Run.
TEST_F(PulseCaptureTest, UnknownSourceFailsToStart) {
  CaptureGraph capture("no_such_source");
  ASSERT_EQ(capture.Connect(), S_OK);
  HRESULT hr = S_OK;
  // The lambda writes hr by reference. It is read only after the assertion has shown that the call
  // finished.
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { hr = capture.control->Run(); }));
  EXPECT_EQ(hr, VFW_E_NO_AUDIO_HARDWARE);
}

// Uses plain TEST and not the fixture, since the fixture would start a server.
TEST(PulseCaptureWithoutServer, StartFailsAtOnceInsteadOfHanging) {
  KeepPulseClientsPrivate();
  CaptureGraph capture(kVaudioMonitor);
  ASSERT_EQ(capture.Connect(), S_OK);
  HRESULT hr = S_OK;
  ASSERT_TRUE(FinishesWithin(kPatienceMs, [&] { hr = capture.control->Run(); }));
  EXPECT_EQ(hr, VFW_E_NO_AUDIO_HARDWARE);
  OAFilterState state = 0;
  // A failed Run must leave the graph stopped, not half started. The zero timeout asks for the
  // state without waiting.
  capture.control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
}
}  // namespace
