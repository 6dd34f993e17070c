/*
 * Exercises the filter graph from adding and naming filters to connecting, rendering, reconnecting
 * and removing them. Each test builds a graph of its own, puts a test source and recording sinks
 * in it, then checks both the result codes and what the graph looks like afterwards, since a
 * failed call must not leave filters or connections behind. Filter registrations live outside the
 * graph, so the tests that make them also take them back at the end. Streaming matters in only two
 * tests, where the graph has to be stopped before it may be changed again.
 */
#include "platform/dshow/graph/FilterGraph.h"

#include <string>
#include <vector>

#include "platform/base/Unicode.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/FilterMapper.h"
#include "platform/dshow/graph/GraphPins.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/SubtypeConverter.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
// QueryFilterInfo hands out a counted reference to the graph along with the name. It is released
// here, otherwise each lookup would keep the graph alive.
std::u16string NameOf(IBaseFilter* filter) {
  FILTER_INFO info{};
  filter->QueryFilterInfo(&info);
  SafeRelease(info.pGraph);
  return info.achName;
}

// RGB24 gets 24 bits per pixel and any other subtype 32, so a new subtype of another depth needs
// its own case here. A frame count of 0 gives a source that streams until it is stopped.
TestSourceConfig Video(const GUID& subtype, int frames = 5) {
  TestSourceConfig config;
  config.frameCount = frames;
  config.format.subtype = subtype;
  config.format.bitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : 32;
  return config;
}

// The lambda copies the GUID, so the sink may keep the predicate after the argument is gone.
CRecordingSink::AcceptType OnlySubtype(const GUID& subtype) {
  return [subtype](const CMediaType& mt) { return *mt.Subtype() == subtype; };
}

TEST(FilterGraphTest, NamesStayUniqueWithinAGraph) {
  auto graph = NewGraph();
  const std::u16string longName(140, u'x');
  struct Case {
    std::u16string requested;
    HRESULT result;
    std::u16string given;
  };
  // The rows build on each other in one graph: the second "Sink" gets " 0001" because the first
  // holds the plain name, the third gets " 0002". A long name is cut so that the suffix still
  // fits: 122 characters plus the 5 of " 0001" make 127.
  const std::vector<Case> cases = {
      {u"Sink", S_OK, u"Sink"},
      {u"Sink", VFW_S_DUPLICATE_NAME, u"Sink 0001"},
      {u"Sink", VFW_S_DUPLICATE_NAME, u"Sink 0002"},
      {longName, S_OK, longName.substr(0, 127)},  // room for the terminator of a 128-character field
      {longName, VFW_S_DUPLICATE_NAME, longName.substr(0, 122) + u" 0001"},
  };
  std::vector<CGraphRef<CRecordingSink>> sinks;
  for (const Case& c : cases) {
    auto sink = CRecordingSink::Create();
    EXPECT_EQ(graph->AddFilter(sink.get(), c.requested.c_str()), c.result) << Utf16ToUtf8(c.given);
    EXPECT_EQ(NameOf(sink.get()), c.given);
    sinks.push_back(sink);
  }
  // Looking up only after all filters are in shows that a later duplicate does not rename or hide
  // an earlier filter.
  for (size_t i = 0; i < cases.size(); ++i) {
    CGraphRef<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(cases[i].given.c_str(), found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(sinks[i].get()));
  }
  CGraphRef<IBaseFilter> none;
  // Only the suffixes 0001 and 0002 were given out, so the next one names nothing.
  EXPECT_EQ(graph->FindFilterByName(u"Sink 0003", none.put()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(none);
}

TEST(FilterGraphTest, AnEnumerationGoesOutOfSyncWhenAFilterLeavesAndRemovingOneByOneEmptiesTheGraph) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB32));
  auto sink = CRecordingSink::Create();
  auto spare = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  graph->AddFilter(spare.get(), u"Spare");
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), S_OK);

  CGraphRef<IEnumFilters> filters;
  ASSERT_EQ(graph->EnumFilters(filters.put()), S_OK);
  CGraphRef<IBaseFilter> filter;
  ASSERT_EQ(filters->Next(1, filter.put(), nullptr), S_OK);
  // The spare sink is connected to nothing, yet its removal is enough to invalidate the
  // enumeration in progress.
  ASSERT_EQ(graph->RemoveFilter(spare.get()), S_OK);
  EXPECT_EQ(filters->Next(1, filter.put(), nullptr), VFW_E_ENUM_OUT_OF_SYNC);

  // The way capture code empties a graph: remove the first listed filter, start again, until none is left.
  for (;;) {
    // Each removal puts the enumerator out of sync again, so it has to be reset before every Next.
    // Without this the second round would end with VFW_E_ENUM_OUT_OF_SYNC and leave filters
    // behind.
    ASSERT_EQ(filters->Reset(), S_OK);
    if (filters->Next(1, filter.put(), nullptr) != S_OK) break;
    ASSERT_EQ(graph->RemoveFilter(filter.get()), S_OK);
  }
  EXPECT_EQ(CountFilters(graph.get()), 0u);
  // The filters were removed without disconnecting them first, so the removal itself has to break
  // the connection.
  EXPECT_FALSE(IsPinConnected(source->OutputPin()));
  EXPECT_FALSE(IsPinConnected(sink->InputPin()));
  FILTER_INFO info{};
  sink->QueryFilterInfo(&info);
  // A filter that has left must no longer point to the graph. As the pointer is null, there is no
  // reference to release here.
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST(FilterGraphTest, ConnectionsNeedBothFiltersInTheGraphAndAStoppedGraph) {
  auto graph = NewGraph();
  // An endless source, so the stream cannot finish by itself before the checks on the running
  // graph.
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB32, 0));
  auto sink = CRecordingSink::Create();
  auto outsider = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  EXPECT_EQ(graph->ConnectDirect(source->OutputPin(), outsider->InputPin(), nullptr), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(graph->Connect(source->OutputPin(), outsider->InputPin()), VFW_E_NOT_IN_GRAPH);
  // ConnectDirect wants the output pin first and does not swap the two ends by itself.
  EXPECT_EQ(graph->ConnectDirect(sink->InputPin(), source->OutputPin(), nullptr), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), S_OK);
  EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), VFW_E_ALREADY_CONNECTED);

  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  sink->HoldDelivery(true);  // no need to stream at full speed
  ASSERT_EQ(control->Run(), S_OK);
  // A running graph refuses both ways of breaking a connection. The same removal succeeds after
  // Stop below, so the state is the only reason for the refusal.
  EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_STOPPED);
  EXPECT_EQ(graph->Disconnect(sink->InputPin()), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(graph->RemoveFilter(sink.get()), S_OK);
  EXPECT_FALSE(IsPinConnected(source->OutputPin()));  // the graph takes both ends apart
  EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_IN_GRAPH);
}

// The sinks below take RGB565, which the platform's own colour converter (always at hand for intelligent
// connect) does not give: only a registered test filter can bridge the types.
TEST(FilterGraphTest, ConnectWithoutAFittingFilterFailsAndLeavesTheGraphAsItWas) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB24));
  auto sink = CRecordingSink::Create(OnlySubtype(MEDIASUBTYPE_RGB565));
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), VFW_E_CANNOT_CONNECT);
  // Still just the source and the sink: whatever was tried on the way must be taken out again.
  EXPECT_EQ(CountFilters(graph.get()), 2u);
  EXPECT_FALSE(IsPinConnected(source->OutputPin()));
}

TEST(FilterGraphTest, ConnectInsertsARegisteredFilterThatBridgesTheTypes) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB24));
  auto sink = CRecordingSink::Create(OnlySubtype(MEDIASUBTYPE_RGB565));
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  // A filter the mapper is told never to use is not used.
  ASSERT_EQ(CSubtypeConverter::Register(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MERIT_DO_NOT_USE), S_OK);
  // The same pair of pins is tried twice, and between the tries only the merit in the registration
  // changes. The first failure therefore comes from the merit and not from the types.
  EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), VFW_E_CANNOT_CONNECT);
  ASSERT_EQ(CSubtypeConverter::Register(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MERIT_NORMAL), S_OK);
  ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin()), S_OK);
  CGraphRef<IBaseFilter> converter;
  EXPECT_EQ(graph->FindFilterByName(u"Test Subtype Converter", converter.put()), S_OK);
  // Source, sink and the converter that Connect added by itself.
  EXPECT_EQ(CountFilters(graph.get()), 3u);

  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  // Waiting for the end of the stream before Stop makes sure that all frames have passed the
  // converter.
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kPatienceMs));
  std::vector<std::uint64_t> stamps;
  for (const RecordedSample& sample : sink->Samples()) stamps.push_back(sample.stamp);
  // The source makes five frames by default, so the stamps run from 0 to 4 with none lost,
  // repeated or out of order.
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  ASSERT_EQ(control->Stop(), S_OK);
  // The registration would outlast this graph and let other tests bridge RGB24 to RGB565 where
  // they expect a failure.
  CSubtypeConverter::Unregister();
}

TEST(FilterGraphTest, RenderAddsARegisteredRenderer) {
  // Null pointers for both major type and subtype stand for any type, so the renderer is a
  // candidate for whatever the source offers.
  const REGPINTYPES anyType{nullptr, nullptr};
  // The first flag marks the pin as rendering its input, which makes the filter fit to end a
  // stream. The others say that it is not an output and that there is exactly one such pin.
  const REGFILTERPINS input{u"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &anyType};
  const REGFILTER2 record{1, MERIT_NORMAL, 1, &input};
  CGraphRef<IFilterMapper2> mapper;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void()),
            S_OK);
  ASSERT_EQ(mapper->RegisterFilter(CLSID_NullRenderer, u"Null Renderer", nullptr, &CLSID_LegacyAmFilterCategory,
                                   nullptr, &record),
            S_OK);
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB24));
  graph->AddFilter(source.get(), u"Source");
  // The graph holds only the source, so Render has to take the renderer from the registrations and
  // add it under its registered name.
  ASSERT_EQ(graph->Render(source->OutputPin()), S_OK);
  CGraphRef<IBaseFilter> renderer;
  ASSERT_EQ(graph->FindFilterByName(u"Null Renderer", renderer.put()), S_OK);
  CLSID clsid{};
  renderer->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_NullRenderer);
  mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_NullRenderer);
}

TEST(FilterGraphTest, RenderEndsTheStreamInARendererAlreadyInTheGraphOrFails) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB24));
  graph->AddFilter(source.get(), u"Source");
  // With no renderer in the graph or registered, Render fails and the source stays alone.
  EXPECT_EQ(graph->Render(source->OutputPin()), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(CountFilters(graph.get()), 1u);

  // The refusing sink is added first and takes only RGB32, while the source gives RGB24. Render
  // must go on to the other sink instead of giving up at the first refusal.
  auto refusing = CRecordingSink::Create(OnlySubtype(MEDIASUBTYPE_RGB32));
  auto taking = CRecordingSink::Create();
  graph->AddFilter(refusing.get(), u"Refusing");
  graph->AddFilter(taking.get(), u"Taking");
  ASSERT_EQ(graph->Render(source->OutputPin()), S_OK);
  EXPECT_TRUE(IsPinConnected(taking->InputPin()));
  EXPECT_FALSE(IsPinConnected(refusing->InputPin()));
}

TEST(FilterGraphTest, ReconnectKeepsTheOldConnectionWhenTheNewTypeIsRefused) {
  auto graph = NewGraph();
  auto source = CTestSource::Create(Video(MEDIASUBTYPE_RGB32));
  auto sink = CRecordingSink::Create();
  graph->AddFilter(source.get(), u"Source");
  graph->AddFilter(sink.get(), u"Sink");
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), S_OK);

  auto graph2 = Query<IFilterGraph2>(graph.get(), IID_IFilterGraph2);
  TestVideoFormat other;
  other.subtype = MEDIASUBTYPE_RGB24;
  other.bitCount = 24;
  const CMediaType refused = MakeVideoType(other);
  // The source was set up for RGB32, so a reconnection that insists on RGB24 fails. The checks
  // after it show that the pins are still joined with the earlier type.
  EXPECT_TRUE(FAILED(graph2->ReconnectEx(sink->InputPin(), &refused)));
  AM_MEDIA_TYPE now{};
  ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&now), S_OK);
  EXPECT_EQ(now.subtype, MEDIASUBTYPE_RGB32);
  // ConnectionMediaType gives the caller its own copy, whose format block has to be freed.
  FreeMediaType(now);

  // Without a demanded type the same connection can be made again, here asked for from the output
  // end.
  EXPECT_EQ(graph->Reconnect(source->OutputPin()), S_OK);
  EXPECT_TRUE(IsPinConnected(sink->InputPin()));
  // This sink was never added to a graph, so there is nothing to reconnect it in.
  EXPECT_EQ(graph2->ReconnectEx(CRecordingSink::Create()->InputPin(), nullptr), VFW_E_NOT_IN_GRAPH);
}

TEST(FilterGraphTest, TheGraphAnswersEachOfItsInterfacesFromEveryOther) {
  auto graph = NewGraph();
  const IID iids[] = {IID_IUnknown,    IID_IFilterGraph,  IID_IGraphBuilder,   IID_IFilterGraph2, IID_IMediaControl,
                      IID_IMediaEvent, IID_IMediaEventEx, IID_IMediaEventSink, IID_IMediaSeeking, IID_IMediaFilter};
  auto identity = Query<IUnknown>(graph.get(), IID_IUnknown);
  // Tries all 100 pairs of the ten interfaces, since COM requires that what can be reached from
  // one interface can be reached from each other one. Asking for IUnknown must also give the same
  // pointer every time, because callers compare it to tell objects apart.
  for (const IID& from : iids) {
    auto viaFrom = Query<IUnknown>(graph.get(), from);
    ASSERT_TRUE(viaFrom) << GuidToString(from);
    for (const IID& to : iids) EXPECT_TRUE(Query<IUnknown>(viaFrom.get(), to)) << GuidToString(to);
    EXPECT_EQ(Query<IUnknown>(viaFrom.get(), IID_IUnknown).get(), identity.get());
  }
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  UINT count = 0;
  EXPECT_EQ(control->GetTypeInfoCount(&count), E_NOTIMPL);
  IUnknown* aggregated = nullptr;
  // A non-null outer object asks for aggregation, which the class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, identity.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
}
}  // namespace
