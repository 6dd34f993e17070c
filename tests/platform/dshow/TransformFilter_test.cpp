/*
 * Checks a filter that writes its result into a second sample, run between a counting source and a
 * fake sink. Samples travel from the source through CAddTransform::Transform to the sink, which
 * records first bytes and start times, and the end of the stream follows the same way. Seeking
 * goes in the opposite direction, from the transform's output pin up to a source that supports it.
 * TransformChain holds the filters and keeps the order: connect the input first, run from the sink
 * back, stop, disconnect, release.
 */
#include "platform/dshow/base/TransformFilter.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"
#include "platform/dshow/base/SourceSeeking.h"

namespace {

using namespace basefakes;

inline constexpr CLSID CLSID_AddTransform = MakeGuid("9A3E51C0-1D2B-4C5E-8F70-0A1B2C3D4E61");

// Adds 100 to the first byte into a new sample; drops every frame whose number is in `dropped`.
class CAddTransform : public CTransformFilter {
 public:
  CAddTransform() : CTransformFilter("add transform", nullptr, CLSID_AddTransform) {}

  HRESULT CheckInputType(const CMediaType* mtIn) override {
    return *mtIn->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The types must be equal because Transform changes one byte and converts no format.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
    return *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers one type, the input's current one, at position 0. Position 1 and above give
  // VFW_S_NO_MORE_ITEMS, a success code that ends the enumeration; a negative position is an
  // error.
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_pInput->CurrentMediaType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
    pProps->cBuffers = 2;
    // Ample room, as Transform writes a single byte and sets the data length to 1.
    pProps->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
  }
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override {
    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    pIn->GetPointer(&pSrc);
    pOut->GetPointer(&pDst);
    // The first byte is the frame number. S_FALSE tells the base class to deliver nothing for this
    // input and carry on, whereas an error code would end the stream.
    if (std::find(dropped.begin(), dropped.end(), pSrc[0]) != dropped.end()) return S_FALSE;
    pDst[0] = static_cast<BYTE>(pSrc[0] + 100);
    // Without this, downstream would not know that only one byte of the buffer is meaningful.
    pOut->SetActualDataLength(1);
    return S_OK;
  }
  HRESULT StartStreaming() override {
    ++starts;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    ++stops;
    return S_OK;
  }
  IPin* In() { return static_cast<IPin*>(GetPin(0)); }
  IPin* Out() { return static_cast<IPin*>(GetPin(1)); }

  std::vector<int> dropped;
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// A counting stream that also seeks (media time only), recording the positions it was given.
class CSeekableStream : public CCountingStream, public CSourceSeeking {
 public:
  // The cast to IPin picks one of several IUnknown bases as the owner of the seeking part. That
  // part shares the filter's state lock, and its range starts as 0 to 100 frames.
  CSeekableStream(HRESULT* phr, CSource* pFilter)
      : CCountingStream(phr, pFilter, -1),
        CSourceSeeking("seekable stream", static_cast<IPin*>(this), phr, pFilter->pStateLock()) {
    m_rtDuration = m_rtStop = 100 * kFrame;
  }
  // Both base classes bring their own IUnknown methods. Sending all three to the pin's owner gives
  // the object one identity and one reference count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  ULONG Release() override { return CSourceStream::GetOwner()->Release(); }
  // Only the seeking interface comes from CSourceSeeking; other requests go to the stream's pin.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT ChangeStart() override {
    ++startChanges;
    return S_OK;
  }
  HRESULT ChangeStop() override { return S_OK; }
  // Judges the rate already stored in m_dRateSeeking, and the result goes back to the caller of
  // SetRate: 0.0 gives E_INVALIDARG.
  HRESULT ChangeRate() override { return m_dRateSeeking > 0 ? S_OK : E_INVALIDARG; }
  // Takes the lock handed to CSourceSeeking, since a seek may change the position from another
  // thread.
  REFERENCE_TIME Start() {
    CAutoLock lock(CSourceSeeking::m_pLock);
    return m_rtStart;
  }
  int startChanges = 0;
};

class CSeekableSource : public CCountingSource {
 public:
  CSeekableSource() {
    HRESULT hr = S_OK;
    // Both pointers name the same stream; m_pSeekable merely keeps its full type for the tests.
    m_pStream = m_pSeekable = new CSeekableStream(&hr, this);
  }
  CSeekableStream* m_pSeekable;
};

// source -> transform -> sink, each held as a graph would hold it.
struct TransformChain {
  CCountingSource* source;
  CAddTransform* transform = new CAddTransform;
  FilterRef sink{new CFakeFilter};
  CFakeInputPin* in = sink->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));

  explicit TransformChain(CCountingSource* pSource) : source(pSource) {
    // Taken before any connection is made, so that references added and dropped while connecting
    // cannot bring the count to zero and delete a filter.
    source->AddRef();
    transform->AddRef();
  }
  ~TransformChain() {
    // Pins refuse to disconnect while their filter is active, so stopping comes first.
    MustReturn("Stop", [this] { StopAll(); });
    for (IPin* p : {source->Pin(), transform->In(), transform->Out(), in->Pin()}) p->Disconnect();
    transform->Release();
    source->Release();
  }
  void ConnectAll() {
    // The output takes its type from the input, so the reverse order would fail.
    ASSERT_EQ(source->Pin()->Connect(transform->In(), nullptr), S_OK);
    ASSERT_EQ(transform->Out()->Connect(in->Pin(), nullptr), S_OK);
  }
  void RunAll() {
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(transform->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
  }
  // Tests that stop the chain themselves reach this again from the destructor, so stopping a
  // stopped filter must also return S_OK.
  void StopAll() {
    EXPECT_EQ(sink->Stop(), S_OK);
    EXPECT_EQ(transform->Stop(), S_OK);
    EXPECT_EQ(source->Stop(), S_OK);
  }
};

TEST(TransformFilterTest, TransformsEverySampleKeepingItsTimes) {
  TransformChain c(new CCountingSource(4));
  c.ConnectAll();
  c.RunAll();
  ASSERT_TRUE(c.in->WaitForSamples(4));
  ASSERT_TRUE(c.in->WaitForEndOfStream());
  MustReturn("Stop", [&] { c.StopAll(); });
  EXPECT_EQ(c.in->FirstBytes(), (std::vector<int>{100, 101, 102, 103}));
  EXPECT_EQ(c.in->Starts(), (std::vector<REFERENCE_TIME>{0, kFrame, 2 * kFrame, 3 * kFrame}));
  EXPECT_EQ(c.in->calls.endOfStream.load(), 1);  // passed through the transform
  // Read before the destructor stops the chain a second time.
  EXPECT_EQ(c.transform->starts.load(), 1);
  EXPECT_EQ(c.transform->stops.load(), 1);
}

TEST(TransformFilterTest, DroppedSamplesDoNotStopTheStream) {
  TransformChain c(new CCountingSource(5));
  // Set before the chain runs, because Transform reads the list on the streaming thread without a
  // lock. Of frames 0 to 4, frames 0, 2 and 4 remain, hence three samples with 100, 102 and 104.
  c.transform->dropped = {1, 3};
  c.ConnectAll();
  c.RunAll();
  ASSERT_TRUE(c.in->WaitForSamples(3));
  ASSERT_TRUE(c.in->WaitForEndOfStream());
  MustReturn("Stop", [&] { c.StopAll(); });
  EXPECT_EQ(c.in->FirstBytes(), (std::vector<int>{100, 102, 104}));
}

TEST(TransformFilterTest, OutputConnectsOnlyAfterTheInputAndWithItsType) {
  TransformChain c(new CCountingSource(1));
  const CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32);
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  EXPECT_EQ(c.transform->Out()->Connect(c.in->Pin(), &rgb32), E_UNEXPECTED);
  EXPECT_EQ(c.transform->Out()->Connect(c.in->Pin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);  // it offers none yet
  EXPECT_FALSE(c.in->IsConnected());

  ASSERT_EQ(c.source->Pin()->Connect(c.transform->In(), nullptr), S_OK);
  // A refused type must leave both pins free, as the next line connects the same pair.
  EXPECT_EQ(c.transform->Out()->Connect(c.in->Pin(), &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(c.transform->Out()->Connect(c.in->Pin(), nullptr), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(c.in->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
  // ConnectionMediaType hands out a copy whose format block the caller has to free.
  FreeMediaType(mt);
}

TEST(TransformFilterTest, SeekingOnTheOutputReachesTheSource) {
  auto* source = new CSeekableSource;
  TransformChain c(source);
  IMediaSeeking* pSeeking = nullptr;
  // The interface is fetched before anything is connected and used again afterwards, so it has to
  // look for the upstream pin when called, not when created.
  ASSERT_EQ(c.transform->Out()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(pSeeking->GetDuration(&duration), E_NOTIMPL);  // nothing upstream yet

  c.ConnectAll();
  ASSERT_EQ(pSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100 * kFrame);
  LONGLONG start = 30 * kFrame;
  // Only the start moves, from 0 to 30 frames; the null stop goes with AM_SEEKING_NoPositioning.
  // One change of start therefore gives one ChangeStart call.
  ASSERT_EQ(pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(source->m_pSeekable->Start(), 30 * kFrame);
  EXPECT_EQ(source->m_pSeekable->startChanges, 1);
  EXPECT_EQ(pSeeking->SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(pSeeking->GetCurrentPosition(&start), E_NOTIMPL);  // the graph's business
  pSeeking->Release();
}

}  // namespace
