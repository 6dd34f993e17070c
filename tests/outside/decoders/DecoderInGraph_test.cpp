// The video decoder on the clip road as the program builds it: added to a filter graph under its name,
// the splitter's stream connected to its first input, its first output connected by the graph to a grabber
// that wants 32-bit RGB, and the graph run to the end of the stream.
#include <gtest/gtest.h>

#include <string>

#include "include/OrnDecoderSettings.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "tests/outside/decoders/DecodeRun.h"
#include "tests/outside/decoders/DecoderFixtures.h"
#include "tests/outside/decoders/PacketSource.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {

// Builds source, decoder, grabber and sink in one graph, pushes the whole stream through and
// compares the result with ffmpeg's decoding. The number of pictures is checked for the whole
// stream, the pixels for the last picture.
TEST(DecoderInGraphTest, TheClipRoadDeliversEveryPictureToAGrabberThatWantsRgb32) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "mpeg4.mp4");
  const DemuxedStream stream = DemuxFirstStream(path, true);
  ASSERT_FALSE(stream.types.empty());

  auto graph = NewGraph();
  auto source = CPacketSource::Create(stream.types);
  auto decoder = NewVideoDecoder();
  auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
  auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
  auto sink = CFrameSink::Create({});
  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB32;
  wanted.formattype = FORMAT_VideoInfo;
  // Has to be set before the pins are connected, since the grabber uses it to choose which types
  // its input accepts.
  ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);

  ASSERT_EQ(graph->AddFilter(source.get(), u"Splitter"), S_OK);
  ASSERT_EQ(graph->AddFilter(decoder.get(), kOrnVideoDecoderName), S_OK);
  ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"Video Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
  FILTER_INFO info{};
  ASSERT_EQ(decoder->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), std::u16string(kOrnVideoDecoderName));
  // QueryFilterInfo adds a reference to the graph it returns, and the caller has to release it.
  if (info.pGraph != nullptr) info.pGraph->Release();

  // Connected from the source downwards, so the decoder already knows its input type when its
  // output is joined to the grabber.
  ASSERT_EQ(graph->Connect(source->OutputPin(), FirstPin(decoder.get(), PINDIR_INPUT).get()), S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(decoder.get(), PINDIR_OUTPUT).get(),
                           FirstPin(grabberFilter.get(), PINDIR_INPUT).get()),
            S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(), sink->InputPin()), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
  EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB32);
  // The format block must be large enough before it is read as a VIDEOINFOHEADER.
  ASSERT_GE(connected.cbFormat, sizeof(VIDEOINFOHEADER));
  // A copy of the header, because FreeMediaType below releases the block it came from.
  const BITMAPINFOHEADER bmi = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
  EXPECT_EQ(bmi.biWidth, kFixtureWidth);
  // A positive height means that the bottom row is stored first, which is why the pixel comparison
  // below turns the rows over.
  EXPECT_EQ(bmi.biHeight, kFixtureHeight);
  FreeMediaType(connected);

  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  for (const TestPacket& p : stream.packets)
    EXPECT_EQ(source->Push(p.bytes.data(), static_cast<int>(p.bytes.size()), p.start, p.syncPoint, {}), S_OK);
  EXPECT_EQ(source->EndOfStream(), S_OK);
  EXPECT_EQ(control->Stop(), S_OK);

  const std::vector<std::vector<BYTE>> reference = ReferenceFrames(path, kFixtureWidth, kFixtureHeight);
  // Read after the stop, when the filters no longer deliver.
  const std::vector<SinkSample> samples = sink->Samples();
  ASSERT_EQ(samples.size(), reference.size());
  EXPECT_EQ(sink->EndOfStreams(), 1);
  // The grabber saw the last picture upright once its rows are read bottom first.
  const std::vector<BYTE>& last = samples.back().bytes;
  // 90 x 60 x 4 = 21600 bytes; the loops below index up to that size without further checks.
  ASSERT_EQ(last.size(), static_cast<size_t>(kFixtureWidth * kFixtureHeight * 4));
  long total = 0;
  for (int y = 0; y < kFixtureHeight; ++y) {
    for (int x = 0; x < kFixtureWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Our rows run bottom-up with four bytes per pixel, the reference's top-down with three.
        // For y = 0 and x = 0 ours starts at (59 * 90 + 0) * 4 = 21240 and the reference at 0. The
        // fourth byte of each pixel is not compared.
        const int ours = last[(static_cast<size_t>(kFixtureHeight - 1 - y) * kFixtureWidth + x) * 4 + c];
        total += std::abs(ours - reference.back()[(static_cast<size_t>(y) * kFixtureWidth + x) * 3 + c]);
      }
    }
  }
  // The mean difference per colour value, over 90 x 60 x 3 = 16200 values, so total must stay
  // below 40500. The allowance leaves room for small rounding differences between two colour
  // conversions.
  EXPECT_LT(static_cast<double>(total) / (kFixtureWidth * kFixtureHeight * 3), 2.5);
}

}  // namespace
