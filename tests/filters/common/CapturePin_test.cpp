// The sources' shared output pin: its capture category through IKsPropertySet, its count that never
// destroys it, its format copies, and the buffers and times of the samples it sends.
#include "filters/common/CapturePin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "platform/dshow/core/DShowErrors.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

namespace {
constexpr IID IID_ITestCapture = MakeGuid("7A3C0E51-6B2D-4F80-9C14-2E5D8B6A0F20");
constexpr CLSID CLSID_TestCaptureSource = MakeGuid("7A3C0E51-6B2D-4F80-9C14-2E5D8B6A0F21");

// Stands for a source's own interface (IFeedgate and the like).
struct ITestCapture : IUnknown {
  virtual int Frames() = 0;
};

// A pin that sends a fixed number of full buffers and then ends its stream. ITestCapture brings in
// IUnknown a second time, so the three overrides below send its calls to CCapturePin as well: one
// count serves the pin whichever interface a caller holds.
class CTestCapturePin : public CCapturePin, public ITestCapture {
 public:
  CTestCapturePin(HRESULT* phr, CSource* filter, const CMediaType& type, int frames)
      : CCapturePin("test capture pin", phr, filter), m_frames(frames) {
    // The format that GetFormat is expected to copy out and that the sink connects with.
    m_mtCurrent = type;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CCapturePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CCapturePin::AddRef(); }
  ULONG Release() override { return CCapturePin::Release(); }
  int Frames() override { return m_sent; }

  // Runs on the streaming thread. S_FALSE ends the stream, which the sink sees as end of stream
  // after m_frames samples; with 0 frames there is no sample at all.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (m_sent == m_frames) return S_FALSE;
    StampSample(sample);
    // Claims the whole buffer as data, so the length the sink records is the size of the allocated
    // buffer.
    sample->SetActualDataLength(sample->GetSize());
    ++m_sent;
    return S_OK;
  }
  // The other IAMStreamConfig methods are each source's own.
  HRESULT SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

 protected:
  // Adds the test's own interface to those of the shared pin. GetInterface takes the reference
  // that the caller must release.
  HRESULT CustomInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ITestCapture) return GetInterface(static_cast<ITestCapture*>(this), ppv);
    return E_NOINTERFACE;
  }

 private:
  const int m_frames;
  // Atomic because the streaming thread counts while another thread may call Frames().
  std::atomic<int> m_sent{0};
};

// A source as the product's are: one capture pin, made with the filter and deleted by it, and the pin's
// interfaces handed out by the filter's query.
class CTestCaptureSource : public CSource {
 public:
  CTestCaptureSource(const CMediaType& type, int frames, HRESULT* phr)
      : CSource("test capture source", nullptr, CLSID_TestCaptureSource, phr) {
    m_pPin = new CTestCapturePin(phr, this, type, frames);
  }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // These interfaces live on the pin, so a query on the filter passes them on, and the reference
    // is counted on the pin. Other interfaces stay with CSource.
    if (riid == IID_IAMStreamConfig || riid == IID_IKsPropertySet || riid == IID_IQualityControl ||
        riid == IID_ITestCapture) {
      return m_pPin->QueryInterface(riid, ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }
  CTestCapturePin* Pin() { return m_pPin; }

 private:
  CTestCapturePin* m_pPin;
};

// One frame is 32 * 16 * 3 = 1536 bytes, and its 96-byte rows need no padding. The duration of
// 400000 units of 100 ns is 40 ms.
TestVideoFormat Format() {
  TestVideoFormat format;
  format.subtype = MEDIASUBTYPE_RGB24;
  format.bitCount = 24;
  format.width = 32;
  format.height = 16;
  format.frameDuration = 400000;
  return format;
}

// The new filter starts without a reference; the query takes the first one, which the returned
// holder owns. The pointer in raw is not counted and is valid only while that holder, or another
// reference, keeps the filter alive.
CGraphRef<IBaseFilter> MakeSource(int frames, CTestCaptureSource** raw = nullptr) {
  HRESULT hr = S_OK;
  auto* source = new CTestCaptureSource(MakeVideoType(Format()), frames, &hr);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(hr, S_OK);
  if (raw != nullptr) *raw = source;
  CGraphRef<IBaseFilter> filter;
  source->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
  return filter;
}
}  // namespace

TEST(CapturePin, TellsTheCaptureCategoryAndNothingElse) {
  CTestCaptureSource* source = nullptr;
  auto filter = MakeSource(0, &source);
  auto props = Query<IKsPropertySet>(filter.get(), IID_IKsPropertySet);
  ASSERT_TRUE(props);
  const GUID otherSet = MakeGuid("7A3C0E51-6B2D-4F80-9C14-2E5D8B6A0F22");
  GUID category{};
  DWORD returned = 0;
  // The two flags say whether Get receives a real pointer or null for the data and for the
  // returned size.
  struct Case {
    const char* what;
    GUID set;
    DWORD id;
    bool data, returnedPtr;
    DWORD size;
    HRESULT expected;
    DWORD expectedReturned;
  };
  // A buffer that is too small fails but still reports the 16 bytes needed, and a null data
  // pointer with a size pointer is a plain size query. The successful 16-byte read must stay last,
  // because the category is checked after the loop.
  const Case cases[] = {
      {"other set", otherSet, AMPROPERTY_PIN_CATEGORY, true, true, 16, E_PROP_SET_UNSUPPORTED, 0},
      {"other id", AMPROPSETID_Pin, 1, true, true, 16, E_PROP_ID_UNSUPPORTED, 0},
      {"no pointers", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, false, false, 16, E_POINTER, 0},
      {"8 bytes", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, true, true, 8, E_UNEXPECTED, 16},
      {"size only", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, false, true, 0, S_OK, 16},
      {"16 bytes", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, true, true, 16, S_OK, 16},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a value left by an earlier one cannot satisfy the check.
    returned = 0;
    category = GUID_NULL;
    EXPECT_EQ(props->Get(c.set, c.id, nullptr, 0, c.data ? &category : nullptr, c.size,
                         c.returnedPtr ? &returned : nullptr),
              c.expected)
        << c.what;
    EXPECT_EQ(returned, c.expectedReturned) << c.what;
  }
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  DWORD support = 0;
  EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
  EXPECT_EQ(props->QuerySupported(otherSet, AMPROPERTY_PIN_CATEGORY, &support), E_PROP_SET_UNSUPPORTED);
  // The category can be read but not set, in line with the GET-only support reported above.
  EXPECT_EQ(props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16), E_NOTIMPL);
  auto quality = Query<IQualityControl>(filter.get(), IID_IQualityControl);
  EXPECT_EQ(quality->Notify(filter.get(), Quality{}), E_NOTIMPL);
}

TEST(CapturePin, ReleasingItsInterfacesNeverDestroysThePin) {
  CTestCaptureSource* source = nullptr;
  auto filter = MakeSource(0, &source);
  ITestCapture* custom = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_ITestCapture, reinterpret_cast<void**>(&custom)), S_OK);
  // The filter's ownership of its pin is not counted: the 1 is the reference from the query alone.
  EXPECT_EQ(source->Pin()->RefCount(), 1u);
  EXPECT_EQ(custom->Release(), 0u);
  // Calling through the pointer at count 0 works only because the filter still owns the pin. The
  // count must stay at 0 and not wrap around.
  EXPECT_EQ(custom->Release(), 0u) << "an extra release at 0 answers 0";
  EXPECT_EQ(source->Pin()->RefCount(), 0u);

  // Still there and working.
  auto config = Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* first = nullptr;
  AM_MEDIA_TYPE* second = nullptr;
  ASSERT_EQ(config->GetFormat(&first), S_OK);
  ASSERT_EQ(config->GetFormat(&second), S_OK);
  // Each copy is freed separately below, format block included, so a shared block would be freed
  // twice.
  EXPECT_NE(first, second);
  EXPECT_NE(first->pbFormat, second->pbFormat) << "each call a copy of its own";
  EXPECT_TRUE(CMediaType(*first) == MakeVideoType(Format()));
  DeleteMediaType(first);
  DeleteMediaType(second);
  PIN_INFO info{};
  ASSERT_EQ(static_cast<IPin*>(source->Pin())->QueryPinInfo(&info), S_OK);
  // The name shown to the outside is the pin's own, not the "test capture pin" text given to the
  // constructor.
  EXPECT_EQ(std::u16string(info.achName), u"~Capture");
  // QueryPinInfo hands out a counted filter pointer; without this release the filter would never
  // be destroyed.
  if (info.pFilter != nullptr) info.pFilter->Release();
}

TEST(CapturePin, SamplesCarryRunningTimesInBuffersOfTheFrameSize) {
  CTestCaptureSource* source = nullptr;
  auto filter = MakeSource(3, &source);
  auto sink = CRecordingSink::Create();
  auto graph = NewGraph();
  ASSERT_EQ(graph->AddFilter(filter.get(), u"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
  // No media type is imposed, so the pins agree on the one the source offers.
  ASSERT_EQ(graph->ConnectDirect(static_cast<IPin*>(source->Pin()), sink->InputPin(), nullptr), S_OK);
  auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Waiting for the end of the stream before stopping ensures that all three samples have arrived;
  // an earlier Stop could cut the run short.
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kPatienceMs));
  control->Stop();
  const auto samples = sink->Samples();
  ASSERT_EQ(samples.size(), 3u);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_TRUE(samples[i].hasTime);
    // Times start at 0 and follow on without gaps: sample 2 runs from 800000 to 1200000.
    EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * 400000);
    EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * 400000);
    EXPECT_EQ(samples[i].length, Format().FrameBytes());
  }
  graph->RemoveFilter(filter.get());
  graph->RemoveFilter(sink.get());
}
