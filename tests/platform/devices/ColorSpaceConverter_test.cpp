// The colour space converter in graphs: intelligent connect puts it between a YUV source and a consumer
// that wants RGB, and the frames arrive converted and upright.
#include "platform/devices/ColorSpaceConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/filters/NullRenderer.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/RegistryDeviceProvider.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;

// The finite frame count makes the source end its stream, which is what the tests wait for.
TestSourceConfig Yuy2Source(int frames) {
  TestSourceConfig config;
  config.format = {MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, 400000};
  config.frameCount = frames;
  config.fillFrames = true;  // every byte 0x5A, but for the frame stamp at the start of the top row
  return config;
}

// Y = U = V = 0x5A in BT.601 studio range.
struct Bgr {
  // Blue, green, red is the byte order of a pixel in the RGB buffers, so p[0] to p[2] compare in
  // this order. The fields are int so that differences can go negative.
  int b, g, r;
};
// With c = 1.164383 * 74 = 86.16 and d = -38, blue is 9.51, green 131.94 and red 25.52, which
// round to 10, 132 and 26.
Bgr ReferenceOf0x5A() {
  const double c = 1.164383 * (0x5A - 16);
  const double d = 0x5A - 128;
  return {static_cast<int>(std::lround(c + 2.017232 * d)),
          static_cast<int>(std::lround(c - 0.391762 * d - 0.812968 * d)),
          static_cast<int>(std::lround(c + 1.596027 * d))};
}

class ColorSpaceConverterTest : public ::testing::Test {
 protected:
  // The mapper entry outlives any single graph, so TearDown takes it back after each test.
  void SetUp() override { ASSERT_EQ(CColorSpaceConverter::RegisterWithMapper(), S_OK); }
  void TearDown() override { CColorSpaceConverter::UnregisterFromMapper(); }
};

TEST_F(ColorSpaceConverterTest, AGrabberWantingRgbGetsTheYuy2FramesConvertedAndUpright) {
  for (const GUID* subtype : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
    const int pixelBytes = *subtype == MEDIASUBTYPE_RGB24 ? 3 : 4;
    SCOPED_TRACE(pixelBytes == 3 ? "RGB24" : "RGB32");
    auto graph = NewGraph();
    auto source = CTestSource::Create(Yuy2Source(3));
    auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
    auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
    auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
    // Only the major type and subtype are set; size and format block stay zero, and the connection
    // is expected to succeed without them.
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = *subtype;
    ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(grabberFilter.get(), u"Grabber");
    graph->AddFilter(renderer.get(), u"Renderer");

    // The source offers YUY2 and the grabber insists on RGB, so a direct link cannot satisfy both
    // and the graph has to insert a converter.
    ASSERT_EQ(graph->Connect(source->OutputPin(), FirstPin(grabberFilter.get(), PINDIR_INPUT).get()), S_OK);
    CGraphRef<IBaseFilter> converter;
    ASSERT_EQ(graph->FindFilterByName(u"Color Space Converter", converter.put()), S_OK);
    CLSID clsid{};
    converter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Colour);
    ASSERT_EQ(graph->Connect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(),
                             FirstPin(renderer.get(), PINDIR_INPUT).get()),
              S_OK);

    auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_EQ(control->Run(), S_OK);
    // Completion means the stream has passed through the grabber, so its buffer now holds a whole
    // frame and is no longer changing.
    ASSERT_TRUE(WaitForEvent(graph.get(), EC_COMPLETE, kPatienceMs));
    LONG size = 0;
    // A null buffer asks for the size alone; the second call below copies the data.
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    // No row padding is needed: 64 pixels take 192 bytes in RGB24 and 256 in RGB32, both already
    // multiples of 4.
    const LONG stride = kWidth * pixelBytes;
    ASSERT_EQ(size, stride * kHeight);
    // The grabber's interface takes a LONG pointer, so the storage is made of LONGs. Adding 3
    // rounds a byte count up to whole words; 9216 bytes of RGB24 give 2304.
    std::vector<LONG> words((static_cast<size_t>(size) + 3) / 4);
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, words.data()), S_OK);
    control->Stop();
    const auto* frame = reinterpret_cast<const BYTE*>(words.data());

    const Bgr want = ReferenceOf0x5A();
    // RGB frames are stored bottom-up, so the skipped last buffer row is the picture's top one,
    // where the stamp breaks the uniform colour. The tolerance of 1 per channel allows for a
    // converter that rounds differently from the reference.
    for (LONG row = 0; row + 1 < kHeight; ++row) {  // every row but the picture's top one
      for (LONG x = 0; x < kWidth; ++x) {
        const BYTE* p = frame + row * stride + x * pixelBytes;
        ASSERT_LE(std::abs(p[0] - want.b), 1) << "row " << row << " x " << x;
        ASSERT_LE(std::abs(p[1] - want.g), 1) << "row " << row << " x " << x;
        ASSERT_LE(std::abs(p[2] - want.r), 1) << "row " << row << " x " << x;
      }
    }
    // The stamp sits at the start of the source's top row, so it must come out in the last buffer row.
    const BYTE* top = frame + (kHeight - 1) * stride;
    // An unstamped pixel may be off by 1 in each channel, a sum of at most 3, so a sum above 30
    // can only come from the stamp. If the picture were upside down, the stamp would already have
    // failed the loop above in row 0.
    EXPECT_GT(std::abs(top[0] - want.b) + std::abs(top[1] - want.g) + std::abs(top[2] - want.r), 30);
  }
}

// Runs the same connection without and then with the mapper entry, so success in the second half
// can only be due to the registration.
TEST_F(ColorSpaceConverterTest, ASinkTakingOnlyRgb32IsReachedOnlyThroughTheMapperEntry) {
  auto accept = [](const CMediaType& mt) { return *mt.Subtype() == MEDIASUBTYPE_RGB32; };
  {
    // SetUp has already registered the converter, so it must be removed first for the refusal to
    // mean anything.
    CColorSpaceConverter::UnregisterFromMapper();
    auto graph = NewGraph();
    auto source = CTestSource::Create(Yuy2Source(2));
    auto sink = CRecordingSink::Create(accept);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");
    EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), VFW_E_CANNOT_CONNECT);
  }
  // Restores the entry for the second half, and TearDown removes it again.
  ASSERT_EQ(CColorSpaceConverter::RegisterWithMapper(), S_OK);
  auto graph = NewGraph();
  auto source = CTestSource::Create(Yuy2Source(4));
  auto sink = CRecordingSink::Create(accept);
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);
  // Source, sink and exactly one inserted converter.
  EXPECT_EQ(CountFilters(graph.get()), 3u);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kPatienceMs));
  const std::vector<RecordedSample> samples = sink->Samples();
  ASSERT_EQ(samples.size(), 4u);
  // Four bytes for each of the 64 x 48 pixels make 12288 bytes, with no frame lost or cut short on
  // the way.
  for (const RecordedSample& sample : samples) EXPECT_EQ(sample.length, kWidth * kHeight * 4);
  control->Stop();
}

}  // namespace

// A program never registers the converter: intelligent connect finds it all the same, in a process whose
// registry has never heard of it (every test runs in a fresh process with a fresh registry).
TEST(ColorSpaceConverterSetupTest, IntelligentConnectFindsTheConverterWithoutRegistration) {
  // Guards the premise: had the converter been listed already, the connection below would prove
  // nothing. This test uses no fixture for the same reason, as SetUp would register it.
  for (const DeviceEntry& entry : ListRegisteredFilterInstances(CLSID_LegacyAmFilterCategory))
    ASSERT_NE(entry.friendlyName, "Color Space Converter") << "the registry must start without the converter";
  auto graph = NewGraph();
  auto source = CTestSource::Create(Yuy2Source(2));
  auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber)->SetMediaType(&wanted), S_OK);
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(grabberFilter.get(), u"Grabber");
  ASSERT_EQ(graph->Connect(source->OutputPin(), FirstPin(grabberFilter.get(), PINDIR_INPUT).get()), S_OK);
  CGraphRef<IBaseFilter> converter;
  ASSERT_EQ(graph->FindFilterByName(u"Color Space Converter", converter.put()), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(FirstPin(grabberFilter.get(), PINDIR_INPUT)->ConnectionMediaType(&connected), S_OK);
  // Finding the filter only shows that it was added; the pin's agreed type shows that RGB24 really
  // reaches the grabber.
  EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
  // ConnectionMediaType hands back a copy whose format block belongs to the caller.
  FreeMediaType(connected);
}
