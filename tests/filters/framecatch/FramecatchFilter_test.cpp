// The frame tap on its own: which types it takes, what it does to each sample's times and pixels, what the
// callback gets, and that its lock neither blocks for good nor lets a caller in during a callback.
#include "filters/framecatch/FramecatchFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaSample.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"
#include "tests/platform/dshow/kit/TestSource.h"

namespace {
constexpr int kWidth = 64, kHeight = 48;
// A 24-bit frame is 64 * 48 * 3 = 9216 bytes. Its rows of 192 bytes are a multiple of four, so DIB
// row alignment adds no padding and the product is the whole frame.
constexpr int kFrameBytes = kWidth * kHeight * 3;

// What the last callback was given. Only the count is atomic, so the other fields are for reading
// once the callback has returned. `data` serves for comparing addresses; the bytes to compare are
// the copy in `pixels`.
struct CallbackRecord {
  std::atomic<int> calls{0};
  double time = -1;
  const BYTE* data = nullptr;
  std::vector<BYTE> pixels;
  int size = 0;
  SIZE frameSize{};
  int fps = -1;
  std::thread::id thread;
};

void Record(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps) {
  auto* record = static_cast<CallbackRecord*>(context);
  record->time = time;
  record->data = data;
  record->pixels.assign(data, data + size);
  record->size = size;
  record->frameSize = *frameSize;
  record->fps = fps;
  record->thread = std::this_thread::get_id();
  // Raised after the fields are written, so a thread that sees the new count sees that callback's
  // values too.
  ++record->calls;
}

// A sample over a buffer of its own; no allocator, kept on the stack by the test.
struct Buffer {
  explicit Buffer(int bytes, BYTE fill) : bytes(static_cast<size_t>(bytes), fill) {
    HRESULT hr = S_OK;
    // `this->bytes` is the vector, plain `bytes` the length passed in. The sample keeps the bare
    // address, so the vector must not be resized afterwards.
    sample = std::make_unique<CMediaSample>("test", nullptr, &hr, this->bytes.data(), bytes);
  }
  // Declared before the sample and so destroyed after it: the sample points into this storage.
  std::vector<BYTE> bytes;
  std::unique_ptr<CMediaSample> sample;
};

class FramecatchFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    // CreateInstance hands out an object with no reference counted yet. The query below takes the
    // first one, which `m_catch` holds; `m_filter` only borrows the object, and the Release in
    // TearDown ends it.
    m_filter = static_cast<CFramecatchFilter*>(CFramecatchFilter::CreateInstance(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(m_filter->NonDelegatingQueryInterface(IID_IFramecatch, reinterpret_cast<void**>(&m_catch)), S_OK);
    m_catch->SetInputSize(kWidth, kHeight);
    m_catch->SetOutputSize(kWidth, kHeight);
  }
  void TearDown() override { m_catch->Release(); }

  // One sample through the transform, with times when start/stop are given.
  HRESULT Pass(Buffer& in, Buffer& out, REFERENCE_TIME start = -1, REFERENCE_TIME stop = -1) {
    // Zero is a valid start, hence -1 for a sample without times.
    if (start >= 0) in.sample->SetTime(&start, &stop);
    // Transform is called directly, with no pins connected, so whatever the callback recorded can
    // be checked as soon as Pass returns.
    return m_filter->Transform(in.sample.get(), out.sample.get());
  }

  CFramecatchFilter* m_filter = nullptr;
  IFramecatch* m_catch = nullptr;
  CallbackRecord m_record;
};

TestVideoFormat Rgb(int bits, LONG width = kWidth, LONG height = kHeight) {
  TestVideoFormat format;
  format.subtype = bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  format.bitCount = static_cast<WORD>(bits);
  format.width = width;
  format.height = height;
  return format;
}

// Points into the type's own format block: writing through it alters the type, and the pointer is
// good only until that block is freed or reallocated.
VIDEOINFOHEADER* Header(CMediaType& mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt.Format()); }
}  // namespace

TEST_F(FramecatchFilterTest, TakesOnlyUncompressedFramesOfTheSetSizeAndBitCount) {
  struct Case {
    const char* what;
    bool rgb32Switch;
    CMediaType type;
    HRESULT expected;
  };
  CMediaType otherSize = MakeVideoType(Rgb(24, kWidth, kHeight + 2));
  CMediaType compressed = MakeVideoType(Rgb(24));
  // The subtype and bit count still say RGB24; only the nonzero biCompression in the header gives
  // the type away.
  Header(compressed)->bmiHeader.biCompression = 0x32595559;
  CMediaType bitsAgainstSubtype = MakeVideoType(Rgb(24));
  Header(bitsAgainstSubtype)->bmiHeader.biBitCount = 32;
  CMediaType noFormat = MakeVideoType(Rgb(24));
  noFormat.ResetFormatBuffer();
  CMediaType shortFormat = MakeVideoType(Rgb(24));
  // 40 bytes end before the bmiHeader of a VIDEOINFOHEADER, which starts at byte 48, so size and
  // bit count would be read past the block.
  shortFormat.ReallocFormatBuffer(40);
  const Case cases[] = {
      {"rgb24", false, MakeVideoType(Rgb(24)), S_OK},
      {"rgb32 with the switch", true, MakeVideoType(Rgb(32)), S_OK},
      {"rgb32 without the switch", false, MakeVideoType(Rgb(32)), VFW_E_TYPE_NOT_ACCEPTED},
      {"rgb24 with the switch", true, MakeVideoType(Rgb(24)), VFW_E_TYPE_NOT_ACCEPTED},
      {"another size", false, otherSize, VFW_E_TYPE_NOT_ACCEPTED},
      {"compressed", false, compressed, VFW_E_TYPE_NOT_ACCEPTED},
      {"bit count against subtype", false, bitsAgainstSubtype, VFW_E_TYPE_NOT_ACCEPTED},
      {"no format block", false, noFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"format block too short", false, shortFormat, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) {
    // The switch is filter state that outlasts a case, so every row sets it for itself.
    m_catch->SetRGB32(c.rgb32Switch);
    EXPECT_EQ(m_filter->CheckInputType(&c.type), c.expected) << c.what;
  }
}

TEST_F(FramecatchFilterTest, NothingConnectsBeforeTheInputSizeIsSet) {
  HRESULT hr = S_OK;
  // The fixture's filter already has its sizes, so this needs one of its own. The AddRef and
  // Release around the check give it an owner and then destroy it.
  auto* fresh = static_cast<CFramecatchFilter*>(CFramecatchFilter::CreateInstance(nullptr, &hr));
  fresh->NonDelegatingAddRef();
  CMediaType type = MakeVideoType(Rgb(24));
  EXPECT_EQ(fresh->CheckInputType(&type), VFW_E_TYPE_NOT_ACCEPTED);
  fresh->NonDelegatingRelease();
}

TEST_F(FramecatchFilterTest, SampleTimesGetTheOffsetAndMediaTimesStay) {
  m_catch->SetCallback(Record, &m_record);
  m_catch->SetTimeOffset(1);
  Buffer in(kFrameBytes, 1), out(kFrameBytes, 0);
  LONGLONG mediaStart = 5, mediaStop = 6;
  in.sample->SetMediaTime(&mediaStart, &mediaStop);
  ASSERT_EQ(Pass(in, out, 1000, 401000), S_OK);

  REFERENCE_TIME start = 0, stop = 0;
  ASSERT_EQ(out.sample->GetTime(&start, &stop), S_OK);
  // One second of offset is 10,000,000 units of 100 ns: 1000 becomes 10,001,000 and 401,000
  // becomes 10,401,000, so the duration stays 400,000.
  EXPECT_EQ(start, 10001000);
  EXPECT_EQ(stop, 10401000);
  ASSERT_EQ(out.sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
  EXPECT_EQ(mediaStart, 5);
  EXPECT_EQ(mediaStop, 6);
  // The callback's time is the shifted start in seconds, fraction kept: 10,001,000 / 10,000,000.
  EXPECT_DOUBLE_EQ(m_record.time, 1.0001);
  EXPECT_EQ(m_catch->GetTime(), 1.0);  // whole seconds
}

TEST_F(FramecatchFilterTest, OffsetsBeyondThirtyTwoBitsOfTimeUnitsStayExact) {
  m_catch->SetTimeOffset(300);  // 3,000,000,000 units: past what a 32-bit product holds
  Buffer in(kFrameBytes, 1), out(kFrameBytes, 0);
  ASSERT_EQ(Pass(in, out, 0, 400000), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  ASSERT_EQ(out.sample->GetTime(&start, &stop), S_OK);
  // A signed 32-bit product ends at 2,147,483,647: an offset of 214 seconds would still fit, 215
  // would not.
  EXPECT_EQ(start, 3000000000LL);
}

TEST_F(FramecatchFilterTest, UntimedSamplesStayUntimedAndTheCallbackGetsTheOffsetAlone) {
  m_catch->SetCallback(Record, &m_record);
  m_catch->SetTimeOffset(1);
  Buffer first(kFrameBytes, 1), out(kFrameBytes, 0);
  ASSERT_EQ(Pass(first, out, 0, 400000), S_OK);  // a timed frame first: the estimate becomes 25
  ASSERT_EQ(m_catch->GetFrameRate(), 25);

  Buffer untimed(kFrameBytes, 2), out2(kFrameBytes, 0);
  ASSERT_EQ(Pass(untimed, out2), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(out2.sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_DOUBLE_EQ(m_record.time, 1.0);
  EXPECT_EQ(m_record.fps, 25);  // from the frame before
  // A sample without times has no duration to estimate from, so the 25 is cleared rather than
  // kept.
  EXPECT_EQ(m_catch->GetFrameRate(), 0);

  Buffer next(kFrameBytes, 3), out3(kFrameBytes, 0);
  // The callback is handed the estimate made before its own frame. This frame lasts 400,000 units,
  // which is 25 a second, yet it still reports the 0 the untimed one left.
  ASSERT_EQ(Pass(next, out3, 800000, 1200000), S_OK);
  EXPECT_EQ(m_record.fps, 0);
}

TEST_F(FramecatchFilterTest, FrameRateEstimateFollowsTheLastDuration) {
  m_catch->SetCallback(Record, &m_record);
  // The rate is 10,000,000 / duration, rounded: 166,833 gives 59.94 and so 60. Zero must not be
  // divided by, and anything longer than a second counts as 0, even 10,000,001, which would round
  // to 1.
  const std::pair<REFERENCE_TIME, int> cases[] = {
      {333333, 30}, {400000, 25}, {0, 0}, {10000001, 0}, {10000000, 1}, {166833, 60}};
  for (const auto& [duration, fps] : cases) {
    Buffer in(kFrameBytes, 1), out(kFrameBytes, 0);
    ASSERT_EQ(Pass(in, out, 0, duration), S_OK);
    EXPECT_EQ(m_catch->GetFrameRate(), fps) << duration;
    Buffer following(kFrameBytes, 1), out2(kFrameBytes, 0);
    // Start and stop are equal, so this frame lasts no time. It is there to carry the previous
    // estimate to the callback, and it leaves the estimate at 0 for the next case.
    ASSERT_EQ(Pass(following, out2, duration, duration), S_OK);
    EXPECT_EQ(m_record.fps, fps) << "the next frame reports it: " << duration;
  }
}

TEST_F(FramecatchFilterTest, OutputCopyOffKeepsTheOutputBufferAndStillCallsBack) {
  m_catch->SetCallback(Record, &m_record);
  // Input and output start with different fills, so both a copy and a missing copy show in the
  // bytes.
  Buffer in(kFrameBytes, 0x11), out(kFrameBytes, 0xEE);
  ASSERT_EQ(Pass(in, out, 0, 400000), S_OK);
  EXPECT_EQ(out.bytes, in.bytes);
  EXPECT_EQ(m_record.data, in.bytes.data()) << "the callback sees the input buffer itself";
  EXPECT_EQ(m_record.size, kFrameBytes);
  EXPECT_EQ(m_record.frameSize.cx, kWidth);
  EXPECT_EQ(m_record.frameSize.cy, kHeight);

  m_catch->DisableOutputCopy();
  Buffer in2(kFrameBytes, 0x22), out2(kFrameBytes, 0xEE);
  ASSERT_EQ(Pass(in2, out2, 400000, 800000), S_OK);
  EXPECT_EQ(out2.bytes, std::vector<BYTE>(kFrameBytes, 0xEE));
  // With copying off the output sample still has the length of a full frame, though its bytes are
  // whatever the buffer held before.
  EXPECT_EQ(out2.sample->GetActualDataLength(), kFrameBytes);
  EXPECT_EQ(m_record.calls, 2);
  EXPECT_EQ(m_record.pixels, in2.bytes);

  m_catch->EnableOutputCopy();
  Buffer in3(kFrameBytes, 0x33), out3(kFrameBytes, 0xEE);
  ASSERT_EQ(Pass(in3, out3, 800000, 1200000), S_OK);
  EXPECT_EQ(out3.bytes, in3.bytes);
}

TEST_F(FramecatchFilterTest, CallbackNeedsBothFunctionAndContext) {
  // Record writes through its context, so a function without one must not be called. The frame
  // itself still passes with S_OK.
  m_catch->SetCallback(Record, nullptr);
  Buffer in(kFrameBytes, 1), out(kFrameBytes, 0);
  ASSERT_EQ(Pass(in, out, 0, 400000), S_OK);
  EXPECT_EQ(m_record.calls, 0);
  m_catch->SetCallback(nullptr, &m_record);
  ASSERT_EQ(Pass(in, out, 0, 400000), S_OK);
  EXPECT_EQ(m_record.calls, 0);
}

TEST_F(FramecatchFilterTest, SamplesShorterThanTheSetFrameAreDroppedUnread) {
  m_catch->SetCallback(Record, &m_record);
  Buffer in(kFrameBytes - 1, 1), out(kFrameBytes, 0xEE);
  // One byte short, 9215 of 9216, is enough. S_FALSE is a success code: the frame is skipped
  // without the stream counting as failed.
  EXPECT_EQ(Pass(in, out, 0, 400000), S_FALSE);
  EXPECT_EQ(m_record.calls, 0);
  EXPECT_EQ(out.bytes, std::vector<BYTE>(kFrameBytes, 0xEE));
}

TEST_F(FramecatchFilterTest, OutputTooSmallFailsWithoutCallingBack) {
  m_catch->SetCallback(Record, &m_record);
  // Three bytes short is one pixel. The output's size has to be checked before the callback runs,
  // or a frame that then fails would already have been reported.
  Buffer in(kFrameBytes, 1), out(kFrameBytes - 3, 0);
  EXPECT_EQ(Pass(in, out, 0, 400000), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(m_record.calls, 0);
  // The lock was let go on the way out: a UI call from another thread returns.
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { m_catch->Zoom(32, 24, 1, TRUE); }));
}

namespace {
// A sample whose buffer cannot be had.
class CNoPointerSample : public CMediaSample {
 public:
  CNoPointerSample(HRESULT* phr) : CMediaSample("no pointer", nullptr, phr) {}
  // An E_FAIL from here comes back unchanged from Transform, which shows that the call ended at
  // this very step.
  HRESULT GetPointer(BYTE**) override { return E_FAIL; }
};
}  // namespace

TEST_F(FramecatchFilterTest, FailureToGetTheInputLeavesTheLockFree) {
  HRESULT hr = S_OK;
  CNoPointerSample in(&hr);
  Buffer out(kFrameBytes, 0);
  EXPECT_EQ(m_filter->Transform(&in, out.sample.get()), E_FAIL);
  // Called from another thread, because a lock that its own thread may take again would hide one
  // left held.
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { m_catch->DisableOutputCopy(); }));
}

namespace {
// A meeting point between the test and a callback it holds up: the callback reports through
// `entered`, then stays until the test fulfils the promise behind `release`.
struct Latch {
  std::promise<void> entered;
  std::shared_future<void> release;
};

void WaitInCallback(void* context, double, BYTE*, int, SIZE*, int) {
  auto* latch = static_cast<Latch*>(context);
  // A promise can be fulfilled once and throws the second time, so a latch serves a single frame.
  latch->entered.set_value();
  latch->release.wait();
}
}  // namespace

TEST_F(FramecatchFilterTest, UiCallsWaitForARunningCallback) {
  std::promise<void> release;
  Latch latch{{}, release.get_future().share()};
  m_catch->SetCallback(WaitInCallback, &latch);
  Buffer in(kFrameBytes, 1), out(kFrameBytes, 0);
  // The async policy is needed: a deferred task would not start until asked for its result, and
  // the wait for `entered` below would never end.
  auto streaming = std::async(std::launch::async, [&] { return Pass(in, out, 0, 400000); });
  // Only once the callback is running is the lock known to be held; a zoom started earlier could
  // get in first.
  latch.entered.get_future().wait();

  auto zoom = std::async(std::launch::async, [&] { m_catch->Zoom(32, 24, 1, TRUE); });
  // Not a timing assertion: the zoom must still be waiting however long we look, since the callback holds.
  EXPECT_EQ(zoom.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The check before this is an EXPECT on purpose. Leaving the test early would hang: the futures
  // from std::async wait for their threads when destroyed, and the callback would still be waiting
  // for this promise.
  release.set_value();
  EXPECT_EQ(zoom.wait_for(std::chrono::milliseconds(kPatienceMs)), std::future_status::ready);
  EXPECT_EQ(streaming.get(), S_OK);
}

TEST_F(FramecatchFilterTest, ZoomedFramesReachTheCallbackAndTheOutputAlike) {
  m_catch->SetCallback(Record, &m_record);
  m_catch->SetInputSize(640, 480);
  m_catch->Zoom(400, 300, 1, TRUE);  // window at (400 - 320, 300 - 240)
  Buffer in(640 * 480 * 3, 0), out(640 * 480 * 3, 0xEE);
  // Marks wrap at 256, so column 256 reads 0 again, but column 64 keeps its own number. Every row
  // has the same marks, so the check of the left edge does not depend on the window's height in
  // the picture.
  for (size_t i = 0; i < in.bytes.size(); ++i) in.bytes[i] = static_cast<BYTE>(i / 3 % 640);  // column marks
  ASSERT_EQ(Pass(in, out, 0, 400000), S_OK);
  // A zoomed frame is made in another buffer, unlike the plain case, where the callback gets the
  // input's own address.
  EXPECT_NE(m_record.data, in.bytes.data());
  EXPECT_EQ(m_record.pixels, out.bytes);
  // 800 wide canvas, window at x 80: the left edge shows source column 64 (80 * 640 / 800).
  EXPECT_NEAR(out.bytes[0], 64, 1);
  EXPECT_NE(out.bytes, in.bytes);
}

TEST_F(FramecatchFilterTest, ZoomSetUpForOtherFramesEndsInsteadOfReadingPastTheBuffer) {
  m_catch->SetCallback(Record, &m_record);
  struct Case {
    const char* what;
    int width, height;
    bool rgb32;
  };
  const Case cases[] = {{"smaller frames", kWidth, kHeight, false}, {"32-bit frames", 640, 480, true}};
  for (const Case& c : cases) {
    // Back to 24 bits and 640x480 first, since the case before changed them and the zoom has to be
    // set up for these frames.
    m_catch->SetRGB32(FALSE);
    m_catch->SetInputSize(640, 480);
    m_catch->Zoom(400, 300, 1, TRUE);
    // From here the frames no longer match the zoom. In the first case a frame has 9216 bytes
    // where the zoom expects 921,600; in the second the size agrees but a pixel takes four bytes
    // instead of three.
    m_catch->SetRGB32(c.rgb32);
    m_catch->SetInputSize(c.width, c.height);
    const int bytes = c.width * c.height * (c.rgb32 ? 4 : 3);
    Buffer in(bytes, 0x42), out(bytes, 0);
    ASSERT_EQ(Pass(in, out, 0, 400000), S_OK) << c.what;
    EXPECT_EQ(m_record.data, in.bytes.data()) << c.what << ": the frame itself, unzoomed";
    EXPECT_EQ(out.bytes, in.bytes) << c.what;
  }
}

TEST(FramecatchGraph, EveryFrameReachesTheCallbackOnTheStreamingThreadAndGoesOn) {
  HRESULT hr = S_OK;
  CUnknown* object = CFramecatchFilter::CreateInstance(nullptr, &hr);
  CGraphRef<IBaseFilter> grabber;
  // The new object has no reference yet; this query gives it its first, held by `grabber` to the
  // end of the test.
  ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IBaseFilter, grabber.put_void()), S_OK);
  auto control = Query<IFramecatch>(grabber.get(), IID_IFramecatch);
  CallbackRecord record;
  control->SetCallback(Record, &record);
  // Set before the pins connect, because the filter refuses every type while it has no input size.
  control->SetInputSize(kWidth, kHeight);
  control->SetOutputSize(kWidth, kHeight);

  TestSourceConfig config;
  config.format = Rgb(24);
  config.frameCount = 5;
  config.fillFrames = true;
  auto source = CTestSource::Create(config);
  auto sink = CRecordingSink::Create();
  auto graph = NewGraph();
  ASSERT_EQ(graph->AddFilter(source.get(), u"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(grabber.get(), u"grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), FirstPin(grabber.get(), PINDIR_INPUT).get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(FirstPin(grabber.get(), PINDIR_OUTPUT).get(), sink->InputPin(), nullptr), S_OK);

  // The output offers the input's type and nothing else.
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(CMediaType(connected) == MakeVideoType(Rgb(24)));
  // ConnectionMediaType fills in a copy whose format block belongs to the caller.
  FreeMediaType(connected);

  auto run = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(run->Run()));
  // The end of the stream follows the last frame, so waiting for it before Stop lets all five
  // through.
  ASSERT_TRUE(sink->WaitForEndOfStreams(1, kPatienceMs));
  run->Stop();

  EXPECT_EQ(record.calls, 5);
  EXPECT_NE(record.thread, std::this_thread::get_id());
  ASSERT_EQ(record.pixels.size(), source->Picture().size());
  EXPECT_EQ(ReadFrameStamp(record.pixels.data()), 4u);  // the last frame, behind its stamp the picture
  // The first 8 bytes are left out, since the frame's stamp lies over the picture there.
  EXPECT_TRUE(std::equal(record.pixels.begin() + 8, record.pixels.end(), source->Picture().begin() + 8));
  EXPECT_EQ(record.fps, 25);
  ASSERT_EQ(sink->Samples().size(), 5u);
  // Frames count from 0, and with no time offset set the fifth keeps the source's start of
  // 1,600,000.
  EXPECT_EQ(sink->Samples()[4].start, 4 * 400000);
}
