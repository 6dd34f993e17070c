/*
 * Drives fake filters through Pause, Run and Stop and checks which of their pins hear about it,
 * what happens when a pin fails, and how a filter deals with the graph it has joined. The state
 * tests connect an upstream and a downstream filter, change the state of the upstream one and read
 * the call counters and settable results of its fake pins. The last test uses a graph that records
 * events instead. Filters have to be stopped before their pins are disconnected, and both ends are
 * disconnected separately.
 */
#include "platform/dshow/base/BaseFilter.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"
#include "platform/com/UnknownImpl.h"

namespace {

using namespace basefakes;

// Two filters, the upstream one with a connected and an unconnected output pin.
struct Chain {
  // The filters are declared before the pins because members are initialised in this order and
  // AddPin needs its filter. The pin pointers are borrowed: nothing here releases them.
  FilterRef up{new CFakeFilter};
  FilterRef down{new CFakeFilter};
  CFakeOutputPin* connected = up->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  CFakeOutputPin* loose = up->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  CFakeInputPin* in = down->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));

  Chain() { EXPECT_EQ(connected->Connect(in->Pin(), nullptr), S_OK); }
  // Both filters are stopped first because Disconnect answers VFW_E_NOT_STOPPED otherwise. The
  // body runs before the members are destroyed, so the pin pointers are still valid here.
  ~Chain() {
    up->Stop();
    down->Stop();
    connected->Disconnect();
    in->Disconnect();
  }
};

FILTER_STATE StateOf(CBaseFilter* f) {
  // Starting from Running makes a GetState that returns S_OK without writing s show up wherever
  // Paused or Stopped is expected.
  FILTER_STATE s = State_Running;
  EXPECT_EQ(f->GetState(0, &s), S_OK);
  return s;
}

TEST(BaseFilterTest, StateChangesReachConnectedPinsOnly) {
  Chain c;
  ASSERT_EQ(c.up->Pause(), S_OK);
  EXPECT_EQ(StateOf(c.up.get()), State_Paused);
  EXPECT_EQ(c.connected->calls.active.load(), 1);
  EXPECT_EQ(c.loose->calls.active.load(), 0);

  // The start time must arrive at the pin unchanged: 1234 given here is 1234 in m_runStart below.
  ASSERT_EQ(c.up->Run(1234), S_OK);
  EXPECT_EQ(StateOf(c.up.get()), State_Running);
  EXPECT_EQ(c.connected->calls.active.load(), 1);  // already active
  EXPECT_EQ(c.connected->calls.run.load(), 1);
  EXPECT_EQ(c.connected->m_runStart, 1234);
  EXPECT_EQ(c.loose->calls.run.load(), 0);

  ASSERT_EQ(c.up->Stop(), S_OK);
  EXPECT_EQ(StateOf(c.up.get()), State_Stopped);
  EXPECT_EQ(c.connected->calls.inactive.load(), 1);
  EXPECT_EQ(c.loose->calls.inactive.load(), 0);
  EXPECT_EQ(c.up->Stop(), S_OK);  // a second Stop touches nothing
  EXPECT_EQ(c.connected->calls.inactive.load(), 1);
}

// Run from stopped goes through the filter's own Pause.
class CPauseCountingFilter : public CFakeFilter {
 public:
  // Counts the call and then forwards it. Without the forward the pins would not be activated and
  // the counters checked below would stay at 0.
  HRESULT Pause() override {
    ++pauses;
    return CFakeFilter::Pause();
  }
  int pauses = 0;
};

TEST(BaseFilterTest, RunFromStoppedPausesFirst) {
  FilterRef up(new CPauseCountingFilter);
  FilterRef down(new CFakeFilter);
  auto* out = up->AddPin<CFakeOutputPin>(std::vector<CMediaType>{VideoType(MEDIASUBTYPE_RGB32)});
  auto* in = down->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(out->Connect(in->Pin(), nullptr), S_OK);

  ASSERT_EQ(up->Run(0), S_OK);
  // FilterRef gives out the base type, so the counter needs a downcast. It is valid because up was
  // created as a CPauseCountingFilter.
  EXPECT_EQ(static_cast<CPauseCountingFilter*>(up.get())->pauses, 1);
  EXPECT_EQ(out->calls.active.load(), 1);
  EXPECT_EQ(out->calls.run.load(), 1);
  ASSERT_EQ(up->Pause(), S_OK);  // running to paused activates nothing again
  EXPECT_EQ(out->calls.active.load(), 1);
  ASSERT_EQ(up->Stop(), S_OK);
  EXPECT_EQ(out->Disconnect(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_OK);
}

TEST(BaseFilterTest, FailuresOfPinsLeaveAnHonestState) {
  Chain c;
  // The pin now refuses activation. Run from stopped passes through Pause, so both calls report
  // the pin's own code and neither leaves the filter half started.
  c.connected->m_hrActive = E_OUTOFMEMORY;
  EXPECT_EQ(c.up->Pause(), E_OUTOFMEMORY);
  EXPECT_EQ(StateOf(c.up.get()), State_Stopped);
  EXPECT_EQ(c.up->Run(0), E_OUTOFMEMORY);
  EXPECT_EQ(StateOf(c.up.get()), State_Stopped);

  c.connected->m_hrActive = S_OK;
  ASSERT_EQ(c.up->Pause(), S_OK);
  // A failing pin cannot keep the filter from stopping: the error is returned, but the state still
  // becomes Stopped.
  c.connected->m_hrInactive = E_UNEXPECTED;
  EXPECT_EQ(c.up->Stop(), E_UNEXPECTED);
  EXPECT_EQ(StateOf(c.up.get()), State_Stopped);  // stopped all the same
}

// A graph that only records events.
class CEventSink : public CUnknownImpl<ComInterface<IFilterGraph, IID_IFilterGraph>,
                                       ComInterface<IMediaEventSink, IID_IMediaEventSink>> {
 public:
  // The IFilterGraph half only makes the object acceptable to JoinFilterGraph. Events arrive
  // through Notify, the one method with a real answer.
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    events.push_back({code, p1, p2});
    return S_OK;
  }
  struct Event {
    LONG code;
    LONG_PTR p1, p2;
  };
  std::vector<Event> events;
};

TEST(BaseFilterTest, GraphMembershipNameAndEvents) {
  FilterRef f(new CFakeFilter);
  // The test owns this reference and gives it back on the last line, after the filter has left the
  // graph, since the filter does not keep the graph alive.
  auto* graph = new CEventSink;
  EXPECT_EQ(f->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);  // no graph yet

  ASSERT_EQ(f->JoinFilterGraph(graph, u"Video Grabber Capture"), S_OK);
  EXPECT_EQ(f->RefCount(), 1);  // the graph is not held and does not hold here
  FILTER_INFO info{};
  ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Video Grabber Capture");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph));
  // QueryFilterInfo hands out the graph with a reference added, which the caller has to release.
  info.pGraph->Release();

  ASSERT_EQ(f->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
  ASSERT_EQ(f->NotifyEvent(EC_LENGTH_CHANGED, 0, 0), S_OK);
  ASSERT_EQ(graph->events.size(), 2u);
  EXPECT_EQ(graph->events[0].code, EC_COMPLETE);
  EXPECT_EQ(graph->events[0].p2, reinterpret_cast<LONG_PTR>(f->Interface()));  // who completed
  EXPECT_EQ(graph->events[1].code, EC_LENGTH_CHANGED);
  EXPECT_EQ(graph->events[1].p2, 0);

  // A null graph means leaving. info still holds the old name and pointer from the first query, so
  // the checks below prove that both are overwritten.
  ASSERT_EQ(f->JoinFilterGraph(nullptr, nullptr), S_OK);
  EXPECT_EQ(f->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
  ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
  graph->Release();
}

}  // namespace
