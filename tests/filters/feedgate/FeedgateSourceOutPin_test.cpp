// The camera pin's types and capabilities as consumers negotiate them, and the samples it fills from the
// frame section written in this process: the placeholder while nothing is published, the frames, letterbox
// bars when the sizes differ, hostile headers that must never be read past, and the times of each run.
#include "filters/feedgate/FeedgateSourceOutPin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "ornvis/engine/FrameSection.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"
#include "tests/filters/common/StartStopRace.h"
#include "tests/filters/feedgate/FeedgateTestCamera.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/RecordingSink.h"

namespace {

// A description of a video type with defaults that give a bottom-up 640x480 RGB24 bitmap. The
// tests brace-initialise it, so the order of the fields matters: a case lists the leading values
// it changes and leaves the rest at their defaults.
struct TypeShape {
  GUID subtype = MEDIASUBTYPE_RGB24;
  LONG width = 640;
  LONG height = 480;
  WORD bitCount = 24;
  DWORD compression = BI_RGB;
  std::int64_t imageSize = -1;   // -1: the bitmap size
  std::int64_t sampleSize = -1;  // -1: the image size
};

// Turns a shape into a full media type without checking it, so a test can build types a pin must
// refuse. A height of -480, for instance, makes the computed bitmap size negative, and the cast to
// DWORD turns it into a huge image size.
CMediaType MakeType(const TypeShape& s) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&s.subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = s.width;
  vih.bmiHeader.biHeight = s.height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = s.bitCount;
  vih.bmiHeader.biCompression = s.compression;
  // Rows of a bitmap are padded to 4 bytes, so the bits are rounded up to whole 32-bit words. For
  // 642 pixels at 16 bits: (10272 + 31) / 32 = 321 words, or 1284 bytes a row.
  const std::int64_t bitmap = (std::int64_t(s.bitCount) * s.width + 31) / 32 * 4 * s.height;
  vih.bmiHeader.biSizeImage = DWORD(s.imageSize >= 0 ? s.imageSize : bitmap);
  type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  // Reads biSizeImage, so it has to come after the image size is set. A case that gives only an
  // image size gets the same sample size.
  type.SetSampleSize(ULONG(s.sampleSize >= 0 ? s.sampleSize : vih.bmiHeader.biSizeImage));
  return type;
}

// The reference points into the type's own format block, so it is good only while that type lives;
// a temporary lasts to the end of the full expression. The length is not checked here: the block
// must hold a whole VIDEOINFOHEADER.
const BITMAPINFOHEADER& Bitmap(const CMediaType& type) {
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
}
// In units of 100 ns: 400000 is 40 ms, or 25 frames a second, and 333333 is 30. The type must hold
// a whole VIDEOINFOHEADER, as for Bitmap.
REFERENCE_TIME Interval(const CMediaType& type) {
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->AvgTimePerFrame;
}

constexpr DWORD kUyvy = MakeFourcc('U', 'Y', 'V', 'Y');

// The program's side of the section, in this process.
struct Publisher {
  FrameSectionWriter writer;
  // The mutex is opened here so that the writer has it before the first Publish.
  Publisher() { EXPECT_TRUE(OpenFrameMutex(writer)); }
  // Every byte of the frame has the same value, so RowValues can sum up a row as one number and a
  // bar or a stale frame stands out.
  void Publish(int w, int h, BYTE value, int fps = 25) {
    const auto frame = UniformFrame(w, h, value);
    PublishFrame(frame.data(), DWORD(frame.size()), SIZE{w, h}, fps, 1, writer);
  }
};

// The camera connected straight to a recording sink, in a graph of their own for the length of a scope.
struct CCameraGraph {
  // By the time this body runs, the graph, the sink and the control interface exist, since members
  // are initialised before it. The camera is held by reference and has to outlive this object.
  explicit CCameraGraph(CTestCamera& camera) : m_camera(camera) {
    EXPECT_EQ(graph->AddFilter(camera.Filter(), u"camera"), S_OK);
    EXPECT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
    // With a null media type the two pins settle the format between themselves, so the stream has
    // the camera's current size unless a test sets another one before.
    EXPECT_EQ(graph->ConnectDirect(static_cast<IPin*>(camera.Pin()), sink->InputPin(), nullptr), S_OK);
  }
  // The graph is stopped first, so that no streaming thread is still delivering when the filters
  // leave it.
  ~CCameraGraph() {
    control->Stop();
    graph->RemoveFilter(m_camera.Filter());
    graph->RemoveFilter(sink.get());
  }
  // A copy would stop the graph and remove the same two filters a second time when it is
  // destroyed.
  CCameraGraph(const CCameraGraph&) = delete;
  CCameraGraph& operator=(const CCameraGraph&) = delete;

  CTestCamera& m_camera;
  // Has to stay above control, whose initialiser queries this graph: members are initialised in
  // the order they are declared.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CRecordingSink> sink = CRecordingSink::Create();
  CGraphRef<IMediaControl> control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
};

}  // namespace

TEST(FeedgatePin, WithNothingPublishedOffers320x240At25FramesPerSecondThenTheStandardSizes) {
  CTestCamera camera;
  const CMediaType current = camera.CurrentType();
  EXPECT_EQ(*current.Subtype(), MEDIASUBTYPE_RGB24);
  EXPECT_EQ(Bitmap(current).biWidth, 320);
  EXPECT_EQ(Bitmap(current).biHeight, 240);
  EXPECT_EQ(Bitmap(current).biSizeImage, 320u * 240 * 3);
  EXPECT_EQ(Interval(current), 400000);
  // Index 0 is the current type, so the standard sizes begin at 1 and the table is read at i - 1.
  for (int i = 1; i <= kStandardFrameSizeCount; ++i) {
    CMediaType type;
    ASSERT_EQ(camera.Pin()->GetMediaType(i, &type), S_OK);
    EXPECT_EQ(Bitmap(type).biWidth, StandardFrameSizes[i - 1].width) << i;
    EXPECT_EQ(Bitmap(type).biHeight, StandardFrameSizes[i - 1].height) << i;
    EXPECT_EQ(Interval(type), 400000) << i;
  }
  CMediaType type;
  // This is a success code, so a test with SUCCEEDED would not tell the end of the list from a
  // type; the exact value is compared.
  EXPECT_EQ(camera.Pin()->GetMediaType(kStandardFrameSizeCount + 1, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(camera.Pin()->GetMediaType(-1, &type), E_INVALIDARG);
}

TEST(FeedgatePin, ACameraOpenedWhileFramesArePublishedStartsAtTheirSizeAndRate) {
  Publisher program;
  // Published before the camera is made, because the starting size and rate are taken from the
  // section at that point. At 30 frames a second the interval is 10000000 / 30, cut to 333333.
  program.Publish(1280, 720, 90, 30);
  CTestCamera camera;
  const CMediaType current = camera.CurrentType();
  EXPECT_EQ(Bitmap(current).biWidth, 1280);
  EXPECT_EQ(Bitmap(current).biHeight, 720);
  EXPECT_EQ(Interval(current), 333333);
  EXPECT_EQ(RowValues(camera.Sample(), 1280, 720), std::vector<int>(720, 90));
}

TEST(FeedgatePin, AcceptsListedRgb24RefusesUyvyAndEverythingElse) {
  CTestCamera camera;
  struct Case {
    const char* what;
    TypeShape shape;
    HRESULT check;
    HRESULT setFormat;
  };
  // The two calls answer different questions. CheckMediaType takes only what is on offer, while
  // SetFormat also takes RGB24 it can adjust, so 700x500 fails the first and passes the second. A
  // listed UYVY size gets S_FALSE, an unlisted one E_INVALIDARG.
  const Case cases[] = {
      {"listed RGB24", {}, S_OK, S_OK},
      {"listed UYVY", {MEDIASUBTYPE_UYVY, 640, 480, 16, kUyvy}, S_FALSE, VFW_E_INVALIDMEDIATYPE},
      {"UYVY of no listed size", {MEDIASUBTYPE_UYVY, 642, 480, 16, kUyvy}, E_INVALIDARG, VFW_E_INVALIDMEDIATYPE},
      {"RGB24 of no listed size", {MEDIASUBTYPE_RGB24, 700, 500}, E_INVALIDARG, S_OK},
      {"RGB24 with a wrong image size", {MEDIASUBTYPE_RGB24, 640, 480, 24, BI_RGB, 1000, 1000}, E_INVALIDARG, S_OK},
      {"RGB32", {MEDIASUBTYPE_RGB32, 640, 480, 32}, E_INVALIDARG, VFW_E_INVALIDMEDIATYPE},
      {"top-down RGB24", {MEDIASUBTYPE_RGB24, 640, -480}, E_INVALIDARG, VFW_E_INVALIDMEDIATYPE},
      {"zero width", {MEDIASUBTYPE_RGB24, 0, 480}, E_INVALIDARG, VFW_E_INVALIDMEDIATYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMediaType type = MakeType(c.shape);
    // The check has to come before SetFormat: a size that SetFormat takes becomes a capability,
    // and 700x500 would then pass. The camera is shared by the cases, so an accepted format also
    // stays current for the next ones.
    EXPECT_EQ(camera.Pin()->CheckMediaType(&type), c.check);
    EXPECT_EQ(camera.Pin()->SetFormat(&type), c.setFormat);
  }
  // A format block too short for a video header is never read.
  CMediaType shortBlock = MakeType({});
  // A VIDEOINFOHEADER is 88 bytes. Cut to 40, the block ends just before AvgTimePerFrame and the
  // whole bitmap header, so reading the width would already run past it.
  shortBlock.SetFormat(shortBlock.Format(), 40);
  EXPECT_EQ(camera.Pin()->CheckMediaType(&shortBlock), E_INVALIDARG);
  EXPECT_EQ(camera.Pin()->SetFormat(&shortBlock), VFW_E_INVALIDMEDIATYPE);
}

TEST(FeedgatePin, SetFormatAdjustsOddSizesAndTheResultBecomesTheFirstCapability) {
  struct Case {
    const char* what;
    TypeShape shape;
    LONG width, height;  // what becomes current
  };
  // An image size that disagrees with the dimensions decides what is replaced. 800x600 with 12345
  // bytes falls back to 320x240 as a whole, while 4000x480 loses only its width and becomes
  // 320x480. Where the size is right, as in the last case, a wrong bit count and compression are
  // put right and 640x360 is kept.
  const Case cases[] = {
      {"listed size", {MEDIASUBTYPE_RGB24, 1024, 768}, 1024, 768},
      {"unlisted but consistent", {MEDIASUBTYPE_RGB24, 700, 500}, 700, 500},
      {"oversized with a differing sample size", {MEDIASUBTYPE_RGB24, 4000, 3000, 24, BI_RGB, 36000000, 5}, 320, 240},
      {"only too wide", {MEDIASUBTYPE_RGB24, 4000, 480, 24, BI_RGB, 100, 5}, 320, 480},
      {"image size matching no size", {MEDIASUBTYPE_RGB24, 800, 600, 24, BI_RGB, 12345, 12345}, 320, 240},
      {"wrong bit count fixed up", {MEDIASUBTYPE_RGB24, 640, 360, 32, 7, 640 * 360 * 3}, 640, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new camera for each case, so that the size expected after a fallback cannot be left over
    // from the case before.
    CTestCamera camera;
    CMediaType type = MakeType(c.shape);
    ASSERT_EQ(camera.Pin()->SetFormat(&type), S_OK);
    const CMediaType current = camera.CurrentType();
    EXPECT_EQ(Bitmap(current).biWidth, c.width);
    EXPECT_EQ(Bitmap(current).biHeight, c.height);
    EXPECT_EQ(Bitmap(current).biBitCount, 24);
    EXPECT_EQ(Bitmap(current).biSizeImage, DWORD((c.width * 24 + 31) / 32 * 4 * c.height));
    EXPECT_EQ(camera.Pin()->OutputSize().cx, c.width);
    CMediaType offered;
    ASSERT_EQ(camera.Pin()->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(camera.Pin()->CheckMediaType(&offered), S_OK) << "the set size is now a capability";
    // Sample() takes its buffer size from the current type and expects S_OK from FillBuffer, so
    // this also shows that the adjusted format can be filled.
    EXPECT_EQ(camera.Sample().size(), Bitmap(current).biSizeImage);
  }
}

TEST(FeedgatePin, StreamCapsDescribeEachSizeWithBitRatesThatNeverWrap) {
  CTestCamera camera;
  int count = 0;
  int size = 0;
  ASSERT_EQ(camera.Pin()->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, kStandardFrameSizeCount + 1);
  EXPECT_EQ(size, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  struct Case {
    int index;
    LONG width, height;
    LONG minBits, maxBits;
  };
  // The rates are width * height * 24 bits at 1 frame a second and at 30, the two ends of the
  // interval range checked below. For 320x240 that is 1843200 and 55296000. Index 0 is the current
  // size and 18 the last one.
  const Case cases[] = {
      {0, 320, 240, 320 * 240 * 24, 320 * 240 * 720},
      {1, 320, 180, 320 * 180 * 24, 320 * 180 * 720},
      {16, 1920, 1080, 1920 * 1080 * 24, 1920 * 1080 * 720},
      // 2048 * 1536 * 720 is above 2^31: the maximum stays at the largest positive rate.
      {18, 2048, 1536, 2048 * 1536 * 24, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    AM_MEDIA_TYPE* pmt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(camera.Pin()->GetStreamCaps(c.index, &pmt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // The caller owns the type it is handed. It is copied before DeleteMediaType frees it, and the
    // checks below read only the copy.
    const CMediaType type(*pmt);
    DeleteMediaType(pmt);
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_RGB24);
    EXPECT_EQ(type.FormatLength(), sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(Bitmap(type).biWidth, c.width);
    EXPECT_EQ(Bitmap(type).biHeight, c.height);
    // No padding is needed in this formula, because the widths in the table are multiples of 4 and
    // width * 3 is then one too.
    EXPECT_EQ(Bitmap(type).biSizeImage, DWORD(c.width * 3 * c.height));
    EXPECT_FALSE(type.IsFixedSize());
    EXPECT_EQ(caps.MaxOutputSize.cx, c.width);
    EXPECT_EQ(caps.MinOutputSize.cy, c.height);
    EXPECT_EQ(caps.OutputGranularityX, 8);
    EXPECT_EQ(caps.MinFrameInterval, 333333);
    EXPECT_EQ(caps.MaxFrameInterval, 10000000);
    EXPECT_EQ(caps.MinBitsPerSecond, c.minBits);
    EXPECT_EQ(caps.MaxBitsPerSecond, c.maxBits);
  }
  AM_MEDIA_TYPE* pmt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  EXPECT_EQ(camera.Pin()->GetStreamCaps(19, &pmt, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(camera.Pin()->GetStreamCaps(-1, &pmt, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
}

TEST(FeedgatePin, SetFrameSizeRefusesSizesThatCannotBeAFrame) {
  CTestCamera camera;
  // The last pair is positive in both directions, but at 3 bytes a pixel it needs 30000000000
  // bytes, more than the 32-bit image size can hold.
  const std::pair<int, int> refused[] = {{0, 480}, {640, 0}, {-640, 480}, {640, -480}, {100000, 100000}};
  for (const auto& [w, h] : refused) {
    EXPECT_EQ(camera.Pin()->SetFrameSize(w, h), E_INVALIDARG) << w << "x" << h;
  }
  // A refused call leaves the type alone, so the camera is still at its starting size and still
  // fills a sample with the black placeholder.
  EXPECT_EQ(Bitmap(camera.CurrentType()).biWidth, 320);
  EXPECT_EQ(RowValues(camera.Sample(), 320, 240), std::vector<int>(240, 0));

  ASSERT_EQ(camera.Pin()->SetFrameSize(800, 600), S_OK);
  const CMediaType current = camera.CurrentType();
  EXPECT_EQ(Bitmap(current).biWidth, 800);
  EXPECT_EQ(Bitmap(current).biSizeImage, 800u * 600 * 3);
  EXPECT_EQ(Interval(current), 400000) << "the frame interval stays";
  EXPECT_EQ(camera.Pin()->OutputSize().cy, 600);
}

TEST(FeedgatePin, ServesPublishedFramesLetterboxedIntoTheNegotiatedSizeThroughSizeChanges) {
  Publisher program;
  CTestCamera camera;
  CMediaType vga = MakeType({});
  // Fixes the output at 640x480 for the whole test; the published sizes change below, the sample
  // size does not.
  ASSERT_EQ(camera.Pin()->SetFormat(&vga), S_OK);
  struct Step {
    int w, h;
    BYTE value;
    std::vector<int> rows;
  };
  // One publisher and one camera serve all the steps, so each also tests the change from the size
  // before it. 1280x720 is halved to 640x360 to fit the width, which leaves (480 - 360) / 2 = 60
  // rows for each bar.
  const Step steps[] = {
      {640, 480, 10, std::vector<int>(480, 10)},  // the same size: a plain copy
      {1280, 720, 20, BarredRows(480, 60, 20)},   // wider: 60 black rows above and below
      {320, 240, 30, std::vector<int>(480, 30)},  // smaller, same aspect: enlarged, no bars
      {1280, 720, 40, BarredRows(480, 60, 40)},   // and larger again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    program.Publish(s.w, s.h, s.value);
    EXPECT_EQ(RowValues(camera.Sample(), 640, 480), s.rows);
  }
  // Taller than the output: bars left and right, the middle column holds the picture.
  program.Publish(480, 640, 50);
  // 480x640 is scaled by 0.75 to 360x480, so each bar is (640 - 360) / 2 = 140 columns wide.
  // Columns 10 and 630 lie in the bars and 320 in the picture. RowValues would give -1 for such
  // mixed rows, so single pixels of row 240 are read.
  const auto sample = camera.Sample();
  EXPECT_EQ(sample[(240 * 640 + 320) * 3], 50);
  EXPECT_EQ(sample[(240 * 640 + 10) * 3], 0);
  EXPECT_EQ(sample[(240 * 640 + 630) * 3], 0);
}

TEST(FeedgatePin, HostileHeadersGiveThePlaceholderNeverAReadPastTheSection) {
  struct Hostile {
    const char* what;
    std::size_t realSize;  // bytes of the object
    DWORD mapSize, dataSize;
    INT width, height, fps;
  };
  constexpr DWORD kPixels = 64 * 48 * 3;
  // 32 is the header and kPixels, 9216 bytes, a true 64x48 picture. 640x480 would need 921600
  // bytes. 65536 * 65536 is 2^32, which is 0 in 32 bits, so a check done in that width would take
  // the picture for an empty one that fits.
  const Hostile cases[] = {
      {"data beyond the object", 32 + kPixels, 32 + kPixels, kPixels + 4096, 64, 48, 25},
      {"map size beyond the object", 32 + kPixels, 32 + 4 * kPixels, 4 * kPixels, 64, 48, 25},
      {"picture larger than the data", 32 + kPixels, 32 + kPixels, kPixels, 640, 480, 25},
      {"zero width", 32 + kPixels, 32 + kPixels, kPixels, 0, 48, 25},
      {"negative height", 32 + kPixels, 32 + kPixels, kPixels, 64, -48, 25},
      {"width times height wraps 32 bits", 32 + kPixels, 32 + kPixels, kPixels, 65536, 65536, 25},
      {"map size 0", 32 + kPixels, 0, kPixels, 64, 48, 25},
      {"object shorter than a header", 16, 32 + kPixels, kPixels, 64, 48, 25},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    // A writer of its own each time: a hostile object takes the name from under the previous one.
    Publisher program;
    CTestCamera camera;
    program.Publish(64, 48, 77);
    // 64x48 has the same 4:3 shape as the output, so there are no bars. This sample also makes the
    // camera map the good section before the name is taken over.
    EXPECT_EQ(RowValues(camera.Sample(), 320, 240), std::vector<int>(240, 77)) << "a good frame first";

    auto section = CSharedSection::CreateNew(kFrameSectionName, c.realSize);
    ASSERT_TRUE(section);
    BYTE* view = section->Map(0, c.realSize, true);
    ASSERT_NE(view, nullptr);
    // The 16-byte object has no room for a header, and writing one would run past the end of this
    // test's own mapping, so it is left as created.
    if (c.realSize >= sizeof(FilterDataHeader)) {
      FilterDataHeader header{1, {}, c.mapSize, 0, c.fps, c.width, c.height, c.dataSize, 1};
      std::memcpy(view, &header, sizeof header);
      // The filler differs from both the good frame and the placeholder: rows of 0x33 would mean
      // the hostile data was shown, rows of 77 that the old frame was, and only 0 is the
      // placeholder.
      std::memset(view + sizeof header, 0x33, c.realSize - sizeof header);
    }
    // The camera still holds the good frame's view, which the writer marked: it maps the hostile one now.
    const auto sample = camera.Sample();
    EXPECT_EQ(RowValues(sample, 320, 240), std::vector<int>(240, 0)) << "black placeholder (no picture file)";
    CSharedSection::Unmap(view, c.realSize);
  }
}

TEST(FeedgatePin, AFrameRateOfZeroInTheHeaderServesFramesWithoutDividingByIt) {
  Publisher program;
  program.Publish(320, 240, 60, 25);
  auto section = CSharedSection::OpenExisting(kFrameSectionName, true);
  ASSERT_TRUE(section);
  // The 32 bytes of the header are enough here. The rate is changed in place, so the size and the
  // pixels stay as published and the frame can still be served.
  BYTE* view = section->Map(0, 32, true);
  reinterpret_cast<FilterDataHeader*>(view)->fps = 0;
  CSharedSection::Unmap(view, 32);
  // Made after the header is changed, since a camera takes its starting rate when it is opened.
  // With a rate of 0 the interval is the default 400000.
  CTestCamera fresh;
  EXPECT_EQ(Interval(fresh.CurrentType()), 400000);
  EXPECT_EQ(RowValues(fresh.Sample(), 320, 240), std::vector<int>(240, 60));
}

TEST(FeedgatePin, EveryRunStartsItsSampleTimesAtZeroWithFramesOfTheCurrentSize) {
  CTestCamera camera;
  CCameraGraph graph(camera);
  auto& sink = graph.sink;
  auto& control = graph.control;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Without this the samples of the first run would satisfy the wait of the second, and the old
    // times would be checked again.
    sink->Clear();
    // Run may return S_FALSE while the change of state is still under way, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitForSamples(3, kPatienceMs));
    control->Stop();
    const auto samples = sink->Samples();
    // More than three samples may have arrived before the stop, but three are certain. Each one
    // ends where the next begins: 0 to 400000, 400000 to 800000, 800000 to 1200000.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(samples[i].start, REFERENCE_TIME(i) * 400000);
      EXPECT_EQ(samples[i].stop, REFERENCE_TIME(i + 1) * 400000);
      EXPECT_EQ(samples[i].length, 320 * 240 * 3);
    }
  }
}

TEST(FeedgatePin, ThePlaceholderPictureIsReadWhenTheStreamStartsNotByTheStreamingThread) {
  // A program may end while its camera still streams, freeing the image decoder's tables meanwhile: the
  // picture is decoded and sized as the stream starts, so a picture file gone by the first frame is shown.
  std::string folder = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/feedgate-start-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // Added only now, because mkdtemp needs the template to end in its six X characters, which it
  // replaces in place.
  folder += "/";
  const std::string picture = folder + "Filter.png";
  // PNG is lossless, so the grey comes back as exactly 0x40, and 64x48 fills 320x240 without bars.
  ASSERT_TRUE(cv::imwrite(picture, cv::Mat(48, 64, CV_8UC3, cv::Scalar(0x40, 0x40, 0x40))));
  CTestCamera camera(folder);
  // No graph runs here, so the test makes the call that starts the stream itself. It must come
  // before the file is removed; a picture read only in FillBuffer would be missing, and the rows
  // would be 0.
  ASSERT_EQ(camera.Pin()->OnThreadCreate(), S_OK);
  std::remove(picture.c_str());
  rmdir(folder.c_str());
  EXPECT_EQ(RowValues(camera.Sample(), 320, 240), std::vector<int>(240, 0x40));
}

TEST(FeedgatePin, WhileTheStreamRunsTheFormatAndTheFrameSizeStayAsTheyAre) {
  // Another program holding the camera may set a format from its own thread while the camera streams; the
  // streaming thread reads the type for every sample, so the setters refuse until the graph stops.
  CTestCamera camera;
  CCameraGraph graph(camera);
  auto& sink = graph.sink;
  auto& control = graph.control;
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // One delivered sample proves that the streaming thread is at work before the setters are tried.
  ASSERT_TRUE(sink->WaitForSamples(1, kPatienceMs));

  std::vector<HRESULT> results;
  std::thread consumer([&] {
    CMediaType vga = MakeType({});
    // The calls go on until 30 more samples have passed, so they overlap with real streaming; the
    // limit of 2000 rounds ends the loop if the samples stop coming.
    const std::size_t enough = sink->Samples().size() + 30;
    for (int i = 0; i < 2000 && sink->Samples().size() < enough; ++i) {
      results.push_back(camera.Pin()->SetFormat(&vga));
      results.push_back(camera.Pin()->SetFrameSize(800, 600));
    }
  });
  // Only the consumer writes to results, and it is read only after this join, so it needs no lock.
  consumer.join();
  control->Stop();
  // Comparing with the one code matters: the same format and size are valid when stopped, so the
  // refusal can come only from the running stream.
  EXPECT_EQ(std::count(results.begin(), results.end(), VFW_E_NOT_STOPPED), std::ptrdiff_t(results.size()));
  for (const RecordedSample& s : sink->Samples()) ASSERT_EQ(s.length, 320 * 240 * 3);
  EXPECT_EQ(Bitmap(camera.CurrentType()).biWidth, 320);

  EXPECT_EQ(camera.Pin()->SetFrameSize(800, 600), S_OK) << "stopped, the camera takes a new size again";
}

TEST(FeedgatePin, AFormatOrSizeSetWhileAnotherThreadStartsTheStreamIsTakenWholeOrRefused) {
  // A consumer sets a format from its own thread while another starts and stops the camera: each setter
  // changes the type before the streaming thread starts, or refuses while it runs.
  CTestCamera camera;
  CCameraGraph graph(camera);
  CMediaType vga = MakeType({});
  // Odd calls set 640x480 as a format. Even calls set a frame size, 800x240 when the number
  // divides by 4 and 320x240 otherwise, so neighbouring calls ask for different sizes and a
  // half-made change would show.
  SetWhileAnotherThreadStartsAndStops(graph.control.get(), 60, [&](int call) {
    return call % 2 ? camera.Pin()->SetFormat(&vga) : camera.Pin()->SetFrameSize(call % 4 ? 320 : 800, 240);
  });
}
