/*
 * Checks a filter that changes samples where they lie, run between a counting source and a fake
 * sink. Chain joins all three to CReconnectingGraph, because connecting the filter's output makes
 * it ask the graph to reconnect its input. With one allocator along the chain the sink receives
 * the source's own samples after Transform has changed them; with read-only samples the filter has
 * to copy first. The input must be connected before the output, and filters are started from the
 * sink back to the source.
 */
#include "platform/dshow/base/TransInPlaceFilter.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"
#include "platform/com/UnknownImpl.h"

namespace {

using namespace basefakes;

inline constexpr CLSID CLSID_AddInPlace = MakeGuid("9A3E51C0-1D2B-4C5E-8F70-0A1B2C3D4E62");

// Adds 100 to the first byte of the sample it received.
class CAddInPlace : public CTransInPlaceFilter {
 public:
  CAddInPlace() : CTransInPlaceFilter("add in place", nullptr, CLSID_AddInPlace, nullptr) {}
  HRESULT CheckInputType(const CMediaType* mt) override {
    return *mt->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample* pSample) override {
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    // The cast wraps at 256, so 200 would become 44; the counting streams here stay far below
    // that.
    p[0] = static_cast<BYTE>(p[0] + 100);
    return S_OK;
  }
  IPin* In() { return static_cast<IPin*>(GetPin(0)); }
  IPin* Out() { return static_cast<IPin*>(GetPin(1)); }
};

// A graph that can do only what an in-place filter asks of it: reconnect a pin with a given type.
class CReconnectingGraph
    : public CUnknownImpl<ComInterface<IFilterGraph2, IID_IFilterGraph2, IID_IGraphBuilder, IID_IFilterGraph>> {
 public:
  // Accepts either end of a connection. The peer is fetched first, since after the disconnects
  // neither pin could name the other, and its reference is held until the new connection has been
  // tried. Connect has to be called on the output pin, so the direction decides which of the two
  // that is: given the filter's input, pOut is the source's pin.
  HRESULT ReconnectEx(IPin* pPin, const AM_MEDIA_TYPE* pmt) override {
    ++reconnects;
    IPin* pPeer = nullptr;
    HRESULT hr = pPin->ConnectedTo(&pPeer);
    if (FAILED(hr)) return hr;
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    IPin* pOut = dir == PINDIR_OUTPUT ? pPin : pPeer;
    IPin* pIn = dir == PINDIR_OUTPUT ? pPeer : pPin;
    // Disconnect clears only the pin it is called on, so both ends need it before they can connect
    // again.
    pOut->Disconnect();
    pIn->Disconnect();
    hr = pOut->Connect(pIn, pmt);
    pPeer->Release();
    return hr;
  }
  // A null type leaves the pins to negotiate one.
  HRESULT Reconnect(IPin* pPin) override { return ReconnectEx(pPin, nullptr); }

  // The remaining methods refuse, so a filter that came to depend on one of them would get a
  // failure here.
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT Abort() override { return E_NOTIMPL; }
  HRESULT ShouldOperationContinue() override { return E_NOTIMPL; }
  HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

  int reconnects = 0;
};

// A counting stream whose samples downstream may only read.
class CReadOnlyStream : public CCountingStream {
 public:
  CReadOnlyStream(HRESULT* phr, CSource* pFilter, int limit) : CCountingStream(phr, pFilter, limit) {}
  // Makes its own allocator without asking the downstream pin for one, and passes TRUE to
  // NotifyAllocator to declare the samples read-only. A step runs only if those before it
  // succeeded, and a failure gives the allocator back.
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override {
    *ppAlloc = nullptr;
    HRESULT hr = InitAllocator(ppAlloc);
    ALLOCATOR_PROPERTIES props{};
    // An alignment of 1 asks for no particular boundary.
    props.cbAlign = 1;
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*ppAlloc, &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, TRUE);
    if (FAILED(hr)) SafeRelease(*ppAlloc);
    return hr;
  }
};

class CReadOnlySource : public CCountingSource {
 public:
  explicit CReadOnlySource(int limit) {
    HRESULT hr = S_OK;
    m_pStream = new CReadOnlyStream(&hr, this, limit);
  }
};

struct Chain {
  CReconnectingGraph* graph = new CReconnectingGraph;
  CCountingSource* source;
  CAddInPlace* tip = new CAddInPlace;
  FilterRef sink{new CFakeFilter};
  // Initialised from sink, so it must stay declared after it.
  CFakeInputPin* in = sink->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));

  explicit Chain(CCountingSource* pSource) : source(pSource) {
    source->AddRef();
    tip->AddRef();
    // The filter reaches the graph through the pointer given here; without it the output
    // connection fails, as the last test shows.
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(tip), sink->Interface()})
      f->JoinFilterGraph(graph, u"filter");
  }
  ~Chain() {
    // Stopping from the sink back releases a streaming thread that may be waiting downstream,
    // before source->Stop waits for that thread to end.
    MustReturn("Stop", [this] {
      sink->Stop();
      tip->Stop();
      source->Stop();
    });
    // Connected pins hold references to each other, so they are parted before the filters are
    // released; otherwise the cycle would keep them alive.
    for (IPin* p : {source->Pin(), tip->In(), tip->Out(), in->Pin()}) p->Disconnect();
    tip->Release();
    source->Release();
    graph->Release();
  }
  // The input goes first because the output has no types to offer until then. A failed ASSERT ends
  // this helper only, not the calling test.
  void ConnectAll() {
    ASSERT_EQ(source->Pin()->Connect(tip->In(), nullptr), S_OK);
    ASSERT_EQ(tip->Out()->Connect(in->Pin(), nullptr), S_OK);
  }
  void RunUntilEnd(std::size_t samples) {
    // The receivers run before the source, so they are ready when the first sample is pushed.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(tip->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(in->WaitForSamples(samples));
    ASSERT_TRUE(in->WaitForEndOfStream());
  }
};

TEST(TransInPlaceFilterTest, SharesOneAllocatorAndTransformsTheSamplesThemselves) {
  Chain c(new CCountingSource(4));
  c.ConnectAll();
  EXPECT_EQ(c.graph->reconnects, 1);  // the input, once the output had its type
  EXPECT_FALSE(c.tip->UsingDifferentAllocators());
  EXPECT_EQ(c.tip->InputPin()->PeekAllocator(), c.in->PeekAllocator());  // the sink's own allocator
  c.RunUntilEnd(4);
  EXPECT_EQ(c.in->FirstBytes(), (std::vector<int>{100, 101, 102, 103}));
  EXPECT_EQ(c.in->Starts(), (std::vector<REFERENCE_TIME>{0, kFrame, 2 * kFrame, 3 * kFrame}));
}

TEST(TransInPlaceFilterTest, CopiesReadOnlySamplesBeforeChangingThem) {
  Chain c(new CReadOnlySource(3));
  c.ConnectAll();
  // The source's samples may not be written to, so the output needs an allocator of its own with
  // writable buffers.
  EXPECT_TRUE(c.tip->UsingDifferentAllocators());
  c.RunUntilEnd(3);
  // The first byte must survive the copy before 100 is added: 0, 1, 2 arrive as 100, 101, 102. The
  // start times have to be carried over as well.
  EXPECT_EQ(c.in->FirstBytes(), (std::vector<int>{100, 101, 102}));
  EXPECT_EQ(c.in->Starts(), (std::vector<REFERENCE_TIME>{0, kFrame, 2 * kFrame}));
}

TEST(TransInPlaceFilterTest, OffersAndAcceptsWhatTheOtherSideDoes) {
  Chain c(new CCountingSource(1));
  IEnumMediaTypes* pEnum = nullptr;
  EXPECT_EQ(c.tip->Out()->EnumMediaTypes(&pEnum), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(c.source->Pin()->Connect(c.tip->In(), nullptr), S_OK);
  ASSERT_EQ(c.tip->Out()->EnumMediaTypes(&pEnum), S_OK);
  AM_MEDIA_TYPE* pType = nullptr;
  ASSERT_EQ(pEnum->Next(1, &pType, nullptr), S_OK);
  EXPECT_EQ(pType->subtype, MEDIASUBTYPE_RGB32);  // the source's type
  DeleteMediaType(pType);
  pEnum->Release();
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  // S_FALSE means refused yet counts as success, so the result is compared exactly.
  EXPECT_EQ(c.tip->Out()->QueryAccept(&yuy2), S_FALSE);
}

TEST(TransInPlaceFilterTest, OutsideAGraphTheOutputConnectionIsUndone) {
  auto* source = new CCountingSource(1);
  auto* tip = new CAddInPlace;
  source->AddRef();
  tip->AddRef();
  FilterRef sink(new CFakeFilter);
  auto* in = sink->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));

  ASSERT_EQ(source->Pin()->Connect(tip->In(), nullptr), S_OK);
  EXPECT_EQ(tip->Out()->Connect(in->Pin(), nullptr), E_NOINTERFACE);  // no graph to reconnect the input
  IPin* pPeer = nullptr;
  // The failure comes after the output has found its type, so both ends must be rolled back, not
  // just the error returned.
  EXPECT_EQ(tip->Out()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
  EXPECT_FALSE(in->IsConnected());
  // Only the reference held by FilterRef is left; the failed connection leaked none.
  EXPECT_EQ(sink->RefCount(), 1);

  source->Pin()->Disconnect();
  tip->In()->Disconnect();
  tip->Release();
  source->Release();
}

}  // namespace
