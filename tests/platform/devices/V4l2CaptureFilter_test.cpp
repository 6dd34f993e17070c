// The webcam capture filter over a fake camera: what it offers through IAMStreamConfig, how a chosen format
// reaches the camera, the frames a graph gets from it, and how a busy, silent or unplugged camera behaves.
#include "platform/devices/V4l2CaptureFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaType.h"
#include "platform/dshow/core/VideoFrameLayout.h"
#include "tests/platform/devices/V4l2FakeCamera.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {
// Drives the webcam filter through its COM interfaces while the test and the filter share one fake
// camera, so the test can steer the device and read back what was done to it. Some tests talk only
// to the output pin's IAMStreamConfig; the streaming ones build a CameraGraph, connect it, run it
// and wait on a copier that gathers samples in the callback. The expected bytes are recomputed
// from a frame number carried in the picture itself, so the tests don't depend on which frame
// comes first. Device traits such as padding or missing streaming support are set before the graph
// is built, faults after it is connected.
constexpr HRESULT kDeviceInUse = MakeHResult(0x8007001Fu);

// 64x48 YUYV at 30 or 15 fps and 32x24 at 30; 30x20 BGR24 (rows that need padding) at 50; 64x48 MJPG at
// 30 or 10; H.264, which is not offered.
std::vector<FakeFormat> CameraFormats() {
  // The order matters to the tests: the first entry is what the pin reports before a format is
  // set, and the capability list must follow it. Three YUYV choices, one BGR24 and two MJPEG make
  // the six capabilities expected below; H.264 sits in the middle so that skipping it must not
  // disturb the indexes after it.
  return {
      {V4L2_PIX_FMT_YUYV, {{64, 48, {{1, 30}, {1, 15}}}, {32, 24, {{1, 30}}}}},
      {V4L2_PIX_FMT_BGR24, {{30, 20, {{1, 50}}}}},
      {V4L2_PIX_FMT_H264, {{64, 48, {{1, 30}}}}},
      {V4L2_PIX_FMT_MJPEG, {{64, 48, {{1, 30}, {1, 10}}}}},
  };
}

// The filter takes a share of the camera, and tests that need to inspect it keep their own. EXPECT
// is used because ASSERT cannot return from a function that gives back a value, so a failed
// creation is recorded here and the caller still gets the reference.
CGraphRef<IBaseFilter> FilterFor(std::shared_ptr<CFakeV4l2Camera> camera) {
  CGraphRef<IBaseFilter> filter;
  EXPECT_EQ(CV4l2CaptureFilter::Create(std::move(camera), IID_IBaseFilter, filter.put_void()), S_OK);
  return filter;
}

// The pin reference is a temporary that is gone when this returns; the caller holds just the
// interface queried from it.
CGraphRef<IAMStreamConfig> StreamConfigOf(IBaseFilter* filter) {
  return Query<IAMStreamConfig>(FirstPin(filter, PINDIR_OUTPUT).get(), IID_IAMStreamConfig);
}

// Only the size and the frame interval are filled in; bit count, compression and image size stay
// 0, so the filter has to recognise a format by its subtype and dimensions. A negative height asks
// for a top-down picture.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME interval) {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = interval;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return type;
}

// The sample a frame of the fake camera must become: YUY2 rows as the camera's lines without their
// padding, RGB24 rows bottom-up padded to 4 bytes, MJPG as it came.
std::vector<BYTE> ExpectedSample(std::uint32_t pixelFormat, int width, int height, std::uint64_t frame) {
  // A compressed frame has no fixed size, so its length carries the frame number: frame 5 is 1005
  // bytes long. That is how the streaming test finds the number again.
  if (pixelFormat == V4L2_PIX_FMT_MJPEG) {
    std::vector<BYTE> bytes(1000 + frame);
    for (size_t c = 0; c < bytes.size(); ++c) bytes[c] = FakeFramePattern(frame, 0, c);
    return bytes;
  }
  const bool rgb = pixelFormat == V4L2_PIX_FMT_BGR24;
  // The bytes of a line that hold picture, as opposed to the DIB row length below. For 30 pixels
  // of RGB24 that is 90 against 92; for 64 pixels of YUY2 both are 128.
  const auto lineBytes = static_cast<size_t>(width * (rgb ? 3 : 2));
  const auto rowBytes = static_cast<size_t>(DibRowBytes(width, rgb ? 24 : 16));
  // Filled with zeros first, so the padding at the end of an RGB24 row is expected to be 0 and not
  // leftover camera bytes.
  std::vector<BYTE> bytes(rowBytes * static_cast<size_t>(height), 0);
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    const size_t line = rgb ? static_cast<size_t>(height) - 1 - row : row;
    for (size_t c = 0; c < lineBytes; ++c) bytes[row * rowBytes + c] = FakeFramePattern(frame, line, c);
  }
  return bytes;
}

// A private copy of a delivered sample, since the media sample's buffer can be reused once the
// callback returns. The two times mean something only when hasTime is set.
struct Sample {
  std::vector<BYTE> bytes;
  bool hasTime = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
};

// Collects samples on the thread that delivers them while the test thread waits. The lock guards
// the list between the two, and the list is never emptied, so counts add up over several runs of
// the same graph.
class CSampleCopier : public CUnknownImpl<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  HRESULT SampleCB(double, IMediaSample* pSample) override {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    Sample sample;
    // The actual data length is used, not the buffer's capacity, because the length of an MJPG
    // sample is part of what is checked.
    sample.bytes.assign(data, data + pSample->GetActualDataLength());
    // Only S_OK counts as having times: GetTime also has a success code for a sample with a start
    // but no valid stop, and the duration check needs both.
    sample.hasTime = pSample->GetTime(&sample.start, &sample.stop) == S_OK;
    // Taken only after the bytes are copied, so a waiting test is not held up by the copying.
    std::lock_guard guard(m_lock);
    m_samples.push_back(std::move(sample));
    m_cv.notify_all();
    return S_OK;
  }
  HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  // Returns what has arrived once there are at least count samples or the patience runs out, so
  // callers must check the size of the result. The list is returned by value because the stream
  // may still be adding to it. A count of 0 does not wait and gives a snapshot.
  std::vector<Sample> WaitFor(size_t count) {
    std::unique_lock lock(m_lock);
    m_cv.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return m_samples.size() >= count; });
    return m_samples;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Sample> m_samples;
};

// camera -> sample grabber (wanting the subtype) -> null renderer.
struct CameraGraph {
  // Members are initialised in the order they are declared, not in the order of this list. The
  // camera member must stay declared before source: it copies the pointer that source then moves
  // from, and the other way round it would end up empty.
  explicit CameraGraph(std::shared_ptr<CFakeV4l2Camera> fake, const GUID& subtype = GUID_NULL)
      : camera(fake), source(FilterFor(std::move(fake))), grabberFilter(NewBuiltinFilter(CLSID_SampleGrabber)),
        renderer(NewBuiltinFilter(CLSID_NullRenderer)), copier(new CSampleCopier()) {  // one reference, ours
    graph->AddFilter(source.get(), u"Webcam");
    graph->AddFilter(grabberFilter.get(), u"Grabber");
    graph->AddFilter(renderer.get(), u"Renderer");
    auto grabber = Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
    // The wanted subtype decides which camera format the link to the grabber may settle on. The
    // tests that leave it at GUID_NULL do not connect the graph.
    CMediaType wanted(&MEDIATYPE_Video);
    wanted.SetSubtype(&subtype);
    grabber->SetMediaType(&wanted);
    // The 0 selects SampleCB, which hands over the sample with its times; BufferCB would give only
    // bytes and is therefore not implemented.
    grabber->SetCallback(copier, 0);
    control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }
  // Stopping comes first so that the stream is over before the copier loses the reference held
  // here. The members are released only after this body has run.
  ~CameraGraph() {
    control->Stop();
    copier->Release();
  }
  // Kept out of the constructor so that a test can choose a format or alter the camera between
  // building and connecting. If the link to the grabber fails, that result is returned and the
  // renderer is not tried.
  HRESULT Connect() {
    HRESULT hr = graph->Connect(FirstPin(source.get(), PINDIR_OUTPUT).get(),
                                FirstPin(grabberFilter.get(), PINDIR_INPUT).get());
    if (SUCCEEDED(hr))
      hr = graph->Connect(FirstPin(grabberFilter.get(), PINDIR_OUTPUT).get(),
                          FirstPin(renderer.get(), PINDIR_INPUT).get());
    return hr;
  }

  std::shared_ptr<CFakeV4l2Camera> camera;
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<IBaseFilter> source;
  CGraphRef<IBaseFilter> grabberFilter;
  CGraphRef<IBaseFilter> renderer;
  // A plain pointer holding the reference that came with new; the destructor gives it up.
  CSampleCopier* copier;
  CGraphRef<IMediaControl> control;
};

TEST(V4l2CaptureFilterTest, OneCapabilityPerFormatSizeAndIntervalInTheCamerasOrder) {
  // The filter reference is a temporary that ends with this statement, so from here on the stream
  // config interface is the only thing the test holds on to.
  auto config = StreamConfigOf(FilterFor(std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats())).get());
  ASSERT_TRUE(config);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  // The size of VIDEO_STREAM_CONFIG_CAPS, which a caller uses to provide the buffer for
  // GetStreamCaps.
  EXPECT_EQ(size, 128);
  struct Want {
    GUID subtype;
    LONG width, height;
    REFERENCE_TIME interval;
  };
  // Intervals are in units of 100 ns, rounded down: 1/30 s is 333333 and 1/15 s is 666666.
  const Want want[] = {
      {MEDIASUBTYPE_YUY2, 64, 48, 333333}, {MEDIASUBTYPE_YUY2, 64, 48, 666666},  {MEDIASUBTYPE_YUY2, 32, 24, 333333},
      {MEDIASUBTYPE_RGB24, 30, 20, 200000}, {MEDIASUBTYPE_MJPG, 64, 48, 333333}, {MEDIASUBTYPE_MJPG, 64, 48, 1000000},
  };
  // Must stop the test on a mismatch, because the loop indexes want by the count the filter
  // reported.
  ASSERT_EQ(count, static_cast<int>(std::size(want)));
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK) << i;
    ASSERT_EQ(type->formattype, FORMAT_VideoInfo) << i;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(type->subtype, want[i].subtype) << i;
    EXPECT_EQ(vih->bmiHeader.biWidth, want[i].width) << i;
    EXPECT_EQ(vih->bmiHeader.biHeight, want[i].height) << i;  // positive: RGB24 comes bottom-up
    EXPECT_EQ(vih->AvgTimePerFrame, want[i].interval) << i;
    EXPECT_EQ(caps.MaxOutputSize.cx, want[i].width) << i;
    EXPECT_EQ(caps.MinFrameInterval, want[i].interval) << i;
    DeleteMediaType(type);
  }
  AM_MEDIA_TYPE* past = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // The first index past the end is not an error but S_FALSE, and no media type may be allocated
  // for it, since the caller would not know to free one.
  EXPECT_EQ(config->GetStreamCaps(count, &past, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(past, nullptr);
}

TEST(V4l2CaptureFilterTest, TheCaptureGraphBuilderFindsStreamConfigAndProcAmpOnTheCapturePin) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  // Registered before the graph creates the filter, so the control is there whenever the filter
  // looks for it.
  camera->controls[V4L2_CID_BRIGHTNESS] = {-64, 64, 1, 0, 0};
  CameraGraph g(camera);
  CGraphRef<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.put_void()),
            S_OK);
  builder->SetFiltergraph(g.graph.get());
  CGraphRef<IAMStreamConfig> config;
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.source.get(), IID_IAMStreamConfig,
                                   config.put_void()),
            S_OK);
  CGraphRef<IAMVideoProcAmp> procAmp;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.source.get(), IID_IAMVideoProcAmp,
                                   procAmp.put_void()),
            S_OK);
  EXPECT_EQ(procAmp->Set(VideoProcAmp_Brightness, -20, VideoProcAmp_Flags_Manual), S_OK);
  // Read from the camera and not back through the interface, which shows that the value reached
  // the device. The graph is not connected, so both lookups and the setting must work on an
  // unconnected pin.
  EXPECT_EQ(camera->ControlValue(V4L2_CID_BRIGHTNESS), -20);
}

TEST(V4l2CaptureFilterTest, NamesThePictureControlsPageForItsPropertyFrame) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  CameraGraph g(camera);
  CGraphRef<ISpecifyPropertyPages> pages = Query<ISpecifyPropertyPages>(g.source.get(), IID_ISpecifyPropertyPages);
  ASSERT_TRUE(pages);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  // Checked with ASSERT because the next line reads the first element. The array belongs to the
  // caller and is freed with CoTaskMemFree.
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_VideoProcAmpPropertyPage);
  CoTaskMemFree(list.pElems);
}

TEST(V4l2CaptureFilterTest, SetFormatRefusesWhatTheCameraDoesNotOffer) {
  struct Case {
    const char* what;
    CMediaType type;
  };
  // An offered format with just its major type changed, so that nothing else can be the reason for
  // the refusal. The other cases work the same way; RGB24 at 64x48, for example, combines a known
  // subtype with a size the camera has only for other formats.
  CMediaType audio = VideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333);
  audio.SetType(&MEDIATYPE_Audio);
  const Case cases[] = {
      {"a format the camera lacks", VideoType(MEDIASUBTYPE_RGB24, 64, 48, 333333)},
      {"a size the camera lacks", VideoType(MEDIASUBTYPE_YUY2, 800, 600, 333333)},
      {"top-down RGB24", VideoType(MEDIASUBTYPE_RGB24, 30, -20, 200000)},
      {"H.264, not offered", VideoType(MakeGuid("34363248-0000-0010-8000-00AA00389B71"), 64, 48, 333333)},
      {"not video", audio},
  };
  auto filter = FilterFor(std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats()));
  auto config = StreamConfigOf(filter.get());
  for (const Case& c : cases) {
    // SetFormat takes a pointer to a type that is not const, so each case is copied.
    CMediaType type = c.type;
    EXPECT_EQ(config->SetFormat(&type), VFW_E_INVALIDMEDIATYPE) << c.what;
  }
  // None of them changed what the pin offers.
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(current->subtype, MEDIASUBTYPE_YUY2);
  DeleteMediaType(current);
}

TEST(V4l2CaptureFilterTest, AfterSetFormatThePinOffersOnlyThatFormat) {
  auto filter = FilterFor(std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats()));
  auto config = StreamConfigOf(filter.get());
  // An interval of 0 names no rate, and the format must still be accepted.
  CMediaType wanted = VideoType(MEDIASUBTYPE_MJPG, 64, 48, 0);
  ASSERT_EQ(config->SetFormat(&wanted), S_OK);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(current->subtype, MEDIASUBTYPE_MJPG);
  DeleteMediaType(current);
  CGraphRef<IEnumMediaTypes> types;
  ASSERT_EQ(FirstPin(filter.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.put()), S_OK);
  std::vector<GUID> offered;
  AM_MEDIA_TYPE* type = nullptr;
  while (types->Next(1, &type, nullptr) == S_OK) {
    offered.push_back(type->subtype);
    DeleteMediaType(type);
  }
  // One entry although the camera has two MJPG rates: the pin offers the chosen format, not each
  // format of that subtype.
  EXPECT_EQ(offered, std::vector<GUID>{MEDIASUBTYPE_MJPG});
  EXPECT_EQ(config->SetFormat(nullptr), S_OK);  // back to every format
  // The same enumerator is used again, so after a reset it must show the pin's present offer and
  // not the list from when it was made.
  ASSERT_EQ(types->Reset(), S_OK);
  offered.clear();
  while (types->Next(1, &type, nullptr) == S_OK) {
    offered.push_back(type->subtype);
    DeleteMediaType(type);
  }
  EXPECT_EQ(offered.size(), 6u);
}

TEST(V4l2CaptureFilterTest, SetFormatOnAConnectedPinReconnectsItWithTheNewFormat) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  CameraGraph g(camera, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(g.Connect(), S_OK);
  CMediaType wanted = VideoType(MEDIASUBTYPE_YUY2, 32, 24, 333333);
  ASSERT_EQ(StreamConfigOf(g.source.get())->SetFormat(&wanted), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(FirstPin(g.source.get(), PINDIR_OUTPUT)->ConnectionMediaType(&connected), S_OK);
  ASSERT_EQ(connected.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth, 32);
  // ConnectionMediaType fills a structure owned by the caller, so only the format block inside is
  // freed; DeleteMediaType would also free the structure, which is on the stack here.
  FreeMediaType(connected);
  // The grabber wants YUY2 only: MJPG would leave the graph broken, so it is refused and nothing changes.
  CMediaType refused = VideoType(MEDIASUBTYPE_MJPG, 64, 48, 333333);
  EXPECT_EQ(StreamConfigOf(g.source.get())->SetFormat(&refused), VFW_E_INVALIDMEDIATYPE);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_GE(g.copier->WaitFor(1).size(), 1u);
  // Shows that the reconnected format reached the device and that the refused MJPG did not replace
  // it. Waiting for a sample first makes sure that the camera has been set up.
  EXPECT_EQ(camera->GetStatus().format.width, 32u);
  // Running, the format cannot change.
  EXPECT_EQ(StreamConfigOf(g.source.get())->SetFormat(&wanted), VFW_E_NOT_STOPPED);
}

TEST(V4l2CaptureFilterTest, FramesArriveWithTheCamerasPicturesAtTheChosenFormatSizeAndRate) {
  struct Case {
    const char* what;
    GUID subtype;
    LONG width, height;
    REFERENCE_TIME asked;  // the caller's frame interval
    std::uint32_t pixelFormat;
    v4l2_fract interval;   // what the camera must be set to: the nearest it has
    bool readOnly = false;  // a camera without streaming buffers, read with read()
  };
  // The asked interval often lies between two the camera has. 400000 is 66667 away from 1/30 s and
  // 266666 from 1/15 s, so 1/30 is wanted; 900000 is nearer to 1/10 s than to 1/30 s.
  const Case cases[] = {
      {"YUY2, padded lines", MEDIASUBTYPE_YUY2, 64, 48, 400000, V4L2_PIX_FMT_YUYV, {1, 30}},
      {"YUY2, small size", MEDIASUBTYPE_YUY2, 32, 24, 400000, V4L2_PIX_FMT_YUYV, {1, 30}},
      {"RGB24, bottom-up", MEDIASUBTYPE_RGB24, 30, 20, 0, V4L2_PIX_FMT_BGR24, {1, 50}},
      {"MJPG, slow rate", MEDIASUBTYPE_MJPG, 64, 48, 900000, V4L2_PIX_FMT_MJPEG, {1, 10}},
      {"YUY2 by read()", MEDIASUBTYPE_YUY2, 64, 48, 333333, V4L2_PIX_FMT_YUYV, {1, 30}, true},
      {"MJPG by read()", MEDIASUBTYPE_MJPG, 64, 48, 333333, V4L2_PIX_FMT_MJPEG, {1, 30}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
    // Makes the camera's lines longer than the picture, so a filter that copied them without
    // regard to the line length would shift the rows after the first.
    camera->linePadding = 24;
    if (c.readOnly) camera->deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
    CameraGraph g(camera, c.subtype);
    CMediaType wanted = VideoType(c.subtype, c.width, c.height, c.asked);
    ASSERT_EQ(StreamConfigOf(g.source.get())->SetFormat(&wanted), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    const std::vector<Sample> samples = g.copier->WaitFor(3);
    ASSERT_GE(samples.size(), 3u);
    const CFakeV4l2Camera::Status status = camera->GetStatus();
    EXPECT_EQ(status.format.pixelformat, c.pixelFormat);
    EXPECT_EQ(status.format.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(status.format.height, static_cast<std::uint32_t>(c.height));
    // Compared by cross multiplication, so that equal fractions written differently, such as 2/60
    // and 1/30, match without rounding.
    EXPECT_EQ(status.interval.numerator * c.interval.denominator, c.interval.numerator * status.interval.denominator);
    // Follows the camera's real rate, not the asked one: for 1/30 it is 333333 even where the
    // caller asked for 400000.
    const REFERENCE_TIME duration = 10000000LL * c.interval.numerator / c.interval.denominator;
    std::uint64_t previousFrame = 0;
    for (size_t i = 0; i < 3; ++i) {
      const Sample& s = samples[i];
      // The frame number lies in the camera's first line, which is the last row of a bottom-up picture.
      const bool rgb = c.pixelFormat == V4L2_PIX_FMT_BGR24;
      // For RGB24 at 30x20 the sample has 1840 bytes and the last row starts at 1840 - 92 = 1748.
      // Uncompressed pictures carry the number in one byte, so it can be read back only up to 255;
      // three samples from the start of a run stay far below that.
      const std::uint64_t frame = c.pixelFormat == V4L2_PIX_FMT_MJPEG ? s.bytes.size() - 1000
                                  : rgb ? s.bytes[s.bytes.size() - static_cast<size_t>(DibRowBytes(c.width, 24))]
                                        : s.bytes[0];
      EXPECT_EQ(s.bytes, ExpectedSample(c.pixelFormat, c.width, c.height, frame)) << "sample " << i;
      // Each sample is the camera's next frame: a repeated or lost frame shows in its number.
      if (i > 0) {
        EXPECT_EQ(frame, previousFrame + 1) << "sample " << i;
      }
      previousFrame = frame;
      ASSERT_TRUE(s.hasTime);
      EXPECT_GE(s.start, 0);  // no frame from before the run
      EXPECT_EQ(s.stop - s.start, duration);
      if (i > 0) {
        EXPECT_GT(s.start, samples[i - 1].start);
      }
    }
    // Run against a time limit, so a Stop that hangs is reported as a failure of this case.
    EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { return g.control->Stop(); }));
    // Stopped, the camera is free for other programs, and for the next run.
    EXPECT_FALSE(camera->GetStatus().streaming);
    EXPECT_EQ(camera->GetStatus().buffers, 0u);
    EXPECT_EQ(camera->GetStatus().mapped, 0u);
    // Runs again without connecting or setting the format anew, so the filter must be able to
    // claim the released camera from what it already knows.
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_GE(g.copier->WaitFor(samples.size() + 1).size(), samples.size() + 1);
  }
}

TEST(V4l2CaptureFilterTest, PausedTheCameraCannotCueAndDeliversNothingUntilItRuns) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  CameraGraph g(camera, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  FILTER_STATE state = State_Stopped;
  // A live source has no picture to show while paused, so the state is reached but cueing cannot
  // complete. The timeout of 0 asks for the answer at once.
  EXPECT_EQ(g.source->GetState(0, &state), MakeHResult(0x00040268u));  // VFW_S_CANT_CUE
  EXPECT_EQ(state, State_Paused);
  // Paused long enough for the camera to have taken frames, which nobody downstream gets.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (camera->GetStatus().framesTaken < 3 && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Without this, the empty list checked next would prove nothing, because the camera might simply
  // not have produced a frame yet.
  ASSERT_GE(camera->GetStatus().framesTaken, 3u) << "the paused camera took no frames";
  EXPECT_TRUE(g.copier->WaitFor(0).empty());
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  EXPECT_GE(g.copier->WaitFor(1).size(), 1u);
}

TEST(V4l2CaptureFilterTest, ACameraHeldByAnotherProgramFailsRunUntilItIsFree) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  CameraGraph g(camera, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(g.Connect(), S_OK);
  // Made busy only after connecting, so the failure must come from Run.
  camera->SetBusy(true);
  EXPECT_EQ(g.control->Run(), kDeviceInUse);
  // Starts as the wrong answer, so a GetState that leaves it untouched fails the check.
  OAFilterState state = State_Running;
  g.control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(camera->GetStatus().buffers, 0u);
  // The other program lets go: the same graph runs.
  camera->SetBusy(false);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  EXPECT_GE(g.copier->WaitFor(1).size(), 1u);
}

TEST(V4l2CaptureFilterTest, ACameraThatFailsWhileStartingIsLeftUnclaimed) {
  // The three steps of starting a stream, in order. The later the failure, the more there is to
  // undo: when VIDIOC_STREAMON fails, buffers have already been requested and queued.
  for (unsigned long request : {VIDIOC_REQBUFS, VIDIOC_QBUF, VIDIOC_STREAMON}) {
    auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
    CameraGraph g(camera, MEDIASUBTYPE_YUY2);
    ASSERT_EQ(g.Connect(), S_OK);
    camera->FailNext(request, EIO);
    EXPECT_EQ(g.control->Run(), kDeviceInUse) << request;
    const CFakeV4l2Camera::Status status = camera->GetStatus();
    EXPECT_FALSE(status.streaming) << request;
    EXPECT_EQ(status.buffers, 0u) << request;
    EXPECT_EQ(status.mapped, 0u) << request;
  }
}

TEST(V4l2CaptureFilterTest, StopReturnsWhileTheCameraDeliversNothing) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  // With no frames coming, nothing from the camera can wake the filter, so Stop has to end the
  // wait by itself.
  camera->SetSilent(true);
  CameraGraph g(camera, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { return g.control->Stop(); }));
  EXPECT_EQ(camera->GetStatus().buffers, 0u);
}

TEST(V4l2CaptureFilterTest, AnUnpluggedCameraAbortsTheStream) {
  auto camera = std::make_shared<CFakeV4l2Camera>("Cam", CameraFormats());
  CameraGraph g(camera, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  // The stream must be under way before the camera goes, so that the loss is met while capturing
  // and not while starting.
  ASSERT_GE(g.copier->WaitFor(1).size(), 1u);
  camera->Unplug();
  EXPECT_TRUE(WaitForEvent(g.graph.get(), EC_ERRORABORT, kPatienceMs));
  EXPECT_TRUE(FinishesWithin(kPatienceMs, [&] { return g.control->Stop(); }));
}

}  // namespace
