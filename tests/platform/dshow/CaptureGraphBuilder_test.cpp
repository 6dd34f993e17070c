/*
 * Tests the capture graph builder through its COM interface, with test sources, a pass-through
 * transform and recording sinks in place of real devices. It covers searching for an interface or
 * a pin from a starting object, connecting a source to a sink directly or through a filter, and
 * which graph the builder works on. Searches on a lone filter work without adding it to the graph,
 * while the tests that connect or render add their filters first.
 */
#include "platform/dshow/graph/CaptureGraphBuilder.h"

#include "platform/dshow/graph/GraphPinCategory.h"
#include "platform/dshow/graph/GraphPins.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/PassThroughTransform.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
// Three frames keep the stream short enough to wait for its end and give an exact sample count to
// check. With capturePin false, the source's output is not found under PIN_CATEGORY_CAPTURE but
// can still be rendered without a category.
TestSourceConfig Camera(bool capturePin = true) {
  TestSourceConfig config;
  config.frameCount = 3;
  config.capturePin = capturePin;
  return config;
}

struct Builder {
  Builder() {
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.put_void()),
              S_OK);
    EXPECT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
  }
  // Members are initialised before the constructor body runs, so the graph exists when
  // SetFiltergraph needs it. It is declared first and therefore released after the builder.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<ICaptureGraphBuilder2> builder;
};

TEST(CaptureGraphBuilderTest, FindInterfaceLooksAtTheCapturePinOfTheWantedType) {
  Builder b;
  auto camera = CTestSource::Create(Camera());
  auto plain = CTestSource::Create(Camera(false));
  struct Case {
    CTestSource* source;
    const GUID* category;
    const GUID* type;
    bool found;
  };
  // Category and major type must both fit, and a null type matches any: the camera's capture pin
  // is found for video and for null, but not for audio or for the preview category. The last
  // source has no pin marked as capture, so its video type does not help.
  const Case cases[] = {
      {camera.get(), &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, true},
      {camera.get(), &PIN_CATEGORY_CAPTURE, nullptr, true},
      {camera.get(), &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, false},
      {camera.get(), &PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, false},
      {plain.get(), &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, false},
  };
  for (const Case& c : cases) {
    // A fresh, empty reference in each round, so that a failed search can be seen to leave nothing
    // behind.
    CGraphRef<IKsPropertySet> properties;
    const HRESULT hr =
        b.builder->FindInterface(c.category, c.type, c.source, IID_IKsPropertySet, properties.put_void());
    EXPECT_EQ(SUCCEEDED(hr), c.found) << GuidToString(*c.category);
    EXPECT_EQ(static_cast<bool>(properties), c.found);
  }
  // The filter itself is asked first, whatever the pin category.
  CGraphRef<IBaseFilter> self;
  EXPECT_EQ(
      b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), IID_IBaseFilter, self.put_void()),
      S_OK);
}

TEST(CaptureGraphBuilderTest, FindInterfaceWalksOnlyTheAskedDirection) {
  Builder b;
  auto camera = CTestSource::Create(Camera());
  auto sink = CRecordingSink::Create();
  b.graph->AddFilter(camera.get(), u"Camera");
  b.graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(b.graph->Connect(camera->OutputPin(), sink->InputPin()), S_OK);
  CGraphRef<IKsPropertySet> properties;
  // The property set belongs to the camera, which lies upstream of the sink. The same search
  // downstream finds nothing, because the sink is the end of the chain. The IMemInputPin checks
  // mirror this from the camera's side.
  EXPECT_EQ(
      b.builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, sink.get(), IID_IKsPropertySet, properties.put_void()),
      S_OK);
  EXPECT_EQ(
      b.builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, sink.get(), IID_IKsPropertySet, properties.put_void()),
      E_NOINTERFACE);
  CGraphRef<IMemInputPin> input;
  EXPECT_EQ(b.builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, camera.get(), IID_IMemInputPin, input.put_void()),
            S_OK);
  EXPECT_EQ(b.builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera.get(), IID_IMemInputPin, input.put_void()),
            E_NOINTERFACE);
}

TEST(CaptureGraphBuilderTest, FindPinSelectsByDirectionCategoryTypeAndConnection) {
  Builder b;
  auto camera = CTestSource::Create(Camera());
  auto sink = CRecordingSink::Create();
  struct Case {
    PIN_DIRECTION dir;
    const GUID* category;
    const GUID* type;
    BOOL unconnected;
    int num;
    HRESULT result;
  };
  // num is a zero-based index among the matching pins. The camera has one output pin, so 0 finds
  // it and 1 fails. The first row can ask for an unconnected pin because nothing is connected yet.
  const Case cases[] = {
      {PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 0, S_OK},
      {PINDIR_OUTPUT, nullptr, nullptr, FALSE, 0, S_OK},
      {PINDIR_OUTPUT, nullptr, nullptr, FALSE, 1, E_FAIL},
      {PINDIR_INPUT, nullptr, nullptr, FALSE, 0, E_FAIL},
      {PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, E_FAIL},
      {PINDIR_OUTPUT, nullptr, &MEDIATYPE_Audio, FALSE, 0, E_FAIL},
  };
  for (const Case& c : cases) {
    CGraphRef<IPin> pin;
    EXPECT_EQ(b.builder->FindPin(camera.get(), c.dir, c.category, c.type, c.unconnected, c.num, pin.put()), c.result);
    EXPECT_EQ(pin.get(), c.result == S_OK ? camera->OutputPin() : nullptr);
  }
  b.graph->AddFilter(camera.get(), u"Camera");
  b.graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(b.graph->Connect(camera->OutputPin(), sink->InputPin()), S_OK);
  CGraphRef<IPin> pin;
  // The pin found in the first row is now connected, so asking for an unconnected one fails.
  EXPECT_EQ(b.builder->FindPin(camera.get(), PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, pin.put()), E_FAIL);
  // The search may start from a pin as well as from a filter.
  EXPECT_EQ(b.builder->FindPin(camera->OutputPin(), PINDIR_OUTPUT, nullptr, nullptr, FALSE, 0, pin.put()), S_OK);
}

TEST(CaptureGraphBuilderTest, RenderStreamConnectsTheSourceToTheSinkOrRendersIt) {
  Builder b;
  auto camera = CTestSource::Create(Camera());
  auto sink = CRecordingSink::Create();
  b.graph->AddFilter(camera.get(), u"Camera");
  b.graph->AddFilter(sink.get(), u"Sink");
  // The null before the sink means no intermediate filter, so the peer checked below must be the
  // sink's own input pin.
  ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), nullptr, sink.get()), S_OK);
  CGraphRef<IPin> peer;
  ASSERT_EQ(camera->OutputPin()->ConnectedTo(peer.put()), S_OK);
  EXPECT_EQ(peer.get(), sink->InputPin());
  // The capture pin is taken now: nothing is left to render.
  EXPECT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), nullptr, sink.get()),
            E_FAIL);

  // Without a sink the graph renders the stream into what it finds.
  auto second = CTestSource::Create(Camera(false));
  // The first sink's input is taken by the camera, so a fresh sink gives the graph a free input to
  // choose.
  auto spare = CRecordingSink::Create();
  b.graph->AddFilter(second.get(), u"Second");
  b.graph->AddFilter(spare.get(), u"Spare");
  ASSERT_EQ(b.builder->RenderStream(nullptr, &MEDIATYPE_Video, second.get(), nullptr, nullptr), S_OK);
  EXPECT_TRUE(IsPinConnected(spare->InputPin()));
}

TEST(CaptureGraphBuilderTest, RenderStreamGoesThroughTheIntermediateFilter) {
  Builder b;
  auto camera = CTestSource::Create(Camera());
  auto pass = CPassThroughTransform::Create();
  auto sink = CRecordingSink::Create();
  b.graph->AddFilter(camera.get(), u"Camera");
  b.graph->AddFilter(pass.get(), u"Pass");
  b.graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), pass.get(), sink.get()),
            S_OK);
  auto control = Query<IMediaControl>(b.graph.get(), IID_IMediaControl);
  // RenderStream only connects the filters. No sample flows until the graph runs.
  ASSERT_EQ(control->Run(), S_OK);
  // Waiting for the end of the stream comes before counting, since an earlier look could see fewer
  // than 3 samples.
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kPatienceMs));
  EXPECT_EQ(sink->Samples().size(), 3u);
  // The camera could also connect straight to the sink, so this count is what proves that the
  // samples went through the transform.
  EXPECT_EQ(pass->Samples(), 3);
  ASSERT_EQ(control->Stop(), S_OK);
}

TEST(CaptureGraphBuilderTest, TheBuilderWorksOnOneGraphAndMakesOneWhenAskedWithoutIt) {
  CGraphRef<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.put_void()),
            S_OK);
  CGraphRef<IGraphBuilder> made;
  // No graph was set, so the builder has to make one here.
  ASSERT_EQ(builder->GetFiltergraph(made.put()), S_OK);
  ASSERT_TRUE(made);
  // Once the builder has a graph, even one it made itself, it refuses another. The query below
  // confirms that the refusal left the first one in place.
  EXPECT_EQ(builder->SetFiltergraph(NewGraph().get()), E_UNEXPECTED);
  CGraphRef<IGraphBuilder> again;
  ASSERT_EQ(builder->GetFiltergraph(again.put()), S_OK);
  EXPECT_EQ(again.get(), made.get());
}
}  // namespace
