// The mixer in a running graph draws the inset into the main frames the upstream filled and passes them
// on, without a copy of the picture; an upstream whose samples may only be read gets copies instead, and
// its own pictures stay as it made them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dshow/base/Source.h"
#include "platform/dshow/base/SourceStream.h"
#include "tests/filters/insetmix/InsetmixTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {
constexpr CLSID CLSID_PictureSource = MakeGuid("6F1D0C20-0000-4000-8000-0000000000A1");

// Every frame the same 24-bit main picture. With readOnly the samples go out from an allocator of its own,
// marked read-only, as from a source that keeps its picture in them; a sample that comes back to it
// changed is counted.
class CPictureStream : public CSourceStream {
 public:
  CPictureStream(HRESULT* phr, CSource* pFilter, bool readOnly)
      : CSourceStream("picture stream", phr, pFilter, u"Out"),
        m_readOnly(readOnly),
        m_picture(Uniform(W, H, 3, kMainColour).bytes) {}

  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = MakeVideoType(Rgb(24, W, H));
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
    pProps->cBuffers = 2;
    pProps->cbBuffer = static_cast<LONG>(m_picture.size());
    if (pProps->cbAlign <= 0) pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
  }
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override {
    if (!m_readOnly) return CSourceStream::DecideAllocator(pPin, ppAlloc);
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*ppAlloc, &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, TRUE);
    if (FAILED(hr)) SafeRelease(*ppAlloc);
    return hr;
  }
  HRESULT FillBuffer(IMediaSample* pSample) override {
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || pSample->GetSize() < static_cast<LONG>(m_picture.size())) return E_FAIL;
    const bool seenBefore = std::find(m_filled.begin(), m_filled.end(), data) != m_filled.end();
    if (seenBefore && std::memcmp(data, m_picture.data(), m_picture.size()) != 0) ++m_changedBehindItsBack;
    if (!seenBefore) m_filled.push_back(data);
    std::memcpy(data, m_picture.data(), m_picture.size());
    pSample->SetActualDataLength(static_cast<LONG>(m_picture.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return S_OK;
  }

  std::atomic<int> m_changedBehindItsBack{0};

 private:
  const bool m_readOnly;
  const std::vector<BYTE> m_picture;
  std::vector<BYTE*> m_filled;  // the streaming thread's alone
};

class CPictureSource : public CSource {
 public:
  explicit CPictureSource(bool readOnly) : CSource("picture source", nullptr, CLSID_PictureSource) {
    HRESULT hr = S_OK;
    m_pStream = new CPictureStream(&hr, this, readOnly);
  }
  CPictureStream* Stream() { return m_pStream; }

 private:
  CPictureStream* m_pStream = nullptr;
};

// The grabber's last picture, or none yet.
Picture GrabbedPicture(ISampleGrabber* grabber) {
  LONG size = 0;
  Picture picture{W, H, 3, {}};
  if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK || size != W * H * 3) return picture;
  picture.bytes.resize(static_cast<size_t>(size));
  if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(picture.bytes.data())) != S_OK) picture.bytes.clear();
  return picture;
}
}  // namespace

TEST(InsetmixInPlaceTest, TheInsetIsDrawnIntoWritableFramesAndIntoCopiesOfReadOnlyOnes) {
  const RECT inset{8, 4, 24, 16};
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only upstream samples" : "writable upstream samples");
    IInsetmix* mix = NewMixer();
    mix->SetInsetRect(inset);
    auto* source = new CPictureSource(readOnly);
    source->AddRef();
    {
      auto mixer = Query<IBaseFilter>(mix, IID_IBaseFilter);
      auto grabberFilter = NewBuiltinFilter(CLSID_SampleGrabber);
      auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
      ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
      auto renderer = NewBuiltinFilter(CLSID_NullRenderer);
      auto graph = NewGraph();
      const std::vector<IBaseFilter*> chain = {source, mixer.get(), grabberFilter.get(), renderer.get()};
      for (IBaseFilter* filter : chain) ASSERT_TRUE(SUCCEEDED(graph->AddFilter(filter, nullptr)));
      for (size_t i = 0; i + 1 < chain.size(); ++i) {
        ASSERT_EQ(graph->ConnectDirect(FirstPin(chain[i], PINDIR_OUTPUT).get(),
                                       FirstPin(chain[i + 1], PINDIR_INPUT).get(), nullptr),
                  S_OK)
            << "link " << i;
      }
      // Writable frames are passed on as they are, so both sides share one allocator.
      EXPECT_EQ(FilterOf(mix)->UsingDifferentAllocators(), readOnly);

      auto control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
      ASSERT_EQ(control->Run(), S_OK);
      const Picture second = Uniform(16, 12, 3, kRed);
      const Picture expected = Painted(Uniform(W, H, 3, kMainColour), inset, kRed);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
      Picture seen;
      while (std::chrono::steady_clock::now() < deadline) {
        Feed24(mix, second);
        seen = GrabbedPicture(grabber.get());
        if (seen.bytes == expected.bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Frames keep coming, so a read-only sample written to would come back to the source changed.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      control->Stop();
      EXPECT_EQ(seen.bytes, expected.bytes) << "the main picture with the inset, and nothing else changed";
      if (readOnly) {
        EXPECT_EQ(source->Stream()->m_changedBehindItsBack, 0) << "the mixer drew into samples it may only read";
      }
    }
    source->Release();
    mix->Release();
  }
}
