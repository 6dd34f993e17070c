// The still-image source as the program and other programs meet it: one RGB24 type of the picture's size,
// frames that repeat the caller's picture byte for byte at its rate (black without one), sizes that would
// break the type refused, and a stream that starts at time 0 again after every stop.
#include "filters/stillcast/StillcastSourceOutPin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "filters/stillcast/StillcastSource.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "tests/filters/common/StartStopRace.h"
#include "tests/filters/stillcast/FrameTap.h"
#include "tests/filters/stillcast/SourceFormat.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

namespace {

CGraphRef<IBaseFilter> NewStillcast() {
  HRESULT hr = S_OK;
  auto* source = static_cast<CStillcastSource*>(CStillcastSource::CreateInstance(nullptr, &hr));
  EXPECT_EQ(hr, S_OK);
  CGraphRef<IBaseFilter> filter;
  source->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
  return filter;
}

// A picture whose every byte differs from its neighbours, so a shifted or partial copy shows.
std::vector<BYTE> Pattern(size_t bytes, unsigned seed) {
  std::vector<BYTE> picture(bytes);
  for (size_t i = 0; i < bytes; ++i) picture[i] = static_cast<BYTE>((i * 7 + seed + i / 251) & 0xFF);
  return picture;
}

}  // namespace

TEST(StillcastSourceOutPin, ANewFilterSendsBlack640x480FramesAtFivePerSecond) {
  auto filter = NewStillcast();
  const CMediaType type = CurrentType(filter.get());
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(Vih(type).bmiHeader.biWidth, 640);
  EXPECT_EQ(Vih(type).bmiHeader.biHeight, 480);
  EXPECT_EQ(Vih(type).bmiHeader.biSizeImage, 921600u);
  EXPECT_EQ(Vih(type).AvgTimePerFrame, 2000000);

  // Exactly one type is offered.
  CGraphRef<IEnumMediaTypes> types;
  ASSERT_EQ(FirstPin(filter.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* offered[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(CMediaType(*offered[0]) == type);
  DeleteMediaType(offered[0]);

  CFrameTap tap(filter.get());
  ASSERT_TRUE(tap.Connected());
  ASSERT_TRUE(tap.RunFor(2));
  for (const TappedFrame& frame : tap.Frames()) EXPECT_EQ(frame.bytes, std::vector<BYTE>(921600, 0));
}

TEST(StillcastSourceOutPin, RepeatsThePictureByteForByteAtItsSizeAndRate) {
  auto filter = NewStillcast();
  std::vector<BYTE> picture = Pattern(1280 * 720 * 3, 1);
  const SIZE size{1280, 720};
  auto still = Query<IStillcast>(filter.get(), IID_IStillcast);
  ASSERT_EQ(still->SetImage(picture.data(), &size, 25), S_OK);
  const CMediaType type = CurrentType(filter.get());
  EXPECT_EQ(Vih(type).bmiHeader.biWidth, 1280);
  EXPECT_EQ(Vih(type).bmiHeader.biHeight, 720);
  EXPECT_EQ(Vih(type).bmiHeader.biSizeImage, 2764800u);
  EXPECT_EQ(type.lSampleSize, 2764800u);
  EXPECT_EQ(Vih(type).rcSource.right, 1280);
  EXPECT_EQ(Vih(type).rcTarget.bottom, 720);
  EXPECT_EQ(Vih(type).AvgTimePerFrame, 400000);

  CFrameTap tap(filter.get());
  ASSERT_TRUE(tap.Connected());
  ASSERT_TRUE(tap.RunFor(3));
  const auto frames = tap.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].bytes == picture) << "frame " << i;
    EXPECT_TRUE(frames[i].hasTime);
    EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << "frame " << i;
    EXPECT_EQ(frames[i].stop, frames[i].start + 400000) << "frame " << i;
  }

  // The filter keeps no copy: bytes changed while stopped are what the next run sends, and that run's
  // stream starts at 0 again, as the renderer's clock does.
  const std::vector<BYTE> changed = Pattern(picture.size(), 99);
  std::copy(changed.begin(), changed.end(), picture.begin());
  ASSERT_TRUE(tap.RunFor(2));
  const auto again = tap.Frames();
  EXPECT_TRUE(again[0].bytes == picture);
  EXPECT_EQ(again[0].start, 0);
  EXPECT_EQ(again[1].start, 400000);
}

TEST(StillcastSourceOutPin, SizesThatCannotMakeAFrameAndChangesWhileStreamingAreRefused) {
  auto filter = NewStillcast();
  auto still = Query<IStillcast>(filter.get(), IID_IStillcast);
  std::vector<BYTE> picture = Pattern(320 * 240 * 3, 5);
  const SIZE good{320, 240};
  ASSERT_EQ(still->SetImage(picture.data(), &good, 10), S_OK);
  const CMediaType before = CurrentType(filter.get());

  const int big = std::numeric_limits<int>::max();
  const SIZE refused[] = {{0, 240}, {320, 0}, {-320, 240}, {320, -240}, {0, 0}, {big, big}, {65536, 16384}};
  BYTE other[16] = {};
  for (const SIZE& size : refused) {
    EXPECT_EQ(still->SetImage(other, &size, 30), E_INVALIDARG) << size.cx << " x " << size.cy;
    EXPECT_TRUE(CurrentType(filter.get()) == before) << size.cx << " x " << size.cy;
  }
  EXPECT_EQ(still->SetImage(other, nullptr, 30), E_POINTER);

  // A rate of 0 or below keeps the rate but takes the picture and its size.
  const SIZE smaller{160, 120};
  for (int fps : {0, -25}) {
    ASSERT_EQ(still->SetImage(picture.data(), &smaller, fps), S_OK);
    EXPECT_EQ(Vih(CurrentType(filter.get())).AvgTimePerFrame, 1000000) << fps;
    EXPECT_EQ(Vih(CurrentType(filter.get())).bmiHeader.biWidth, 160) << fps;
  }

  // What is sent is still the good picture's first bytes, never the refused calls' buffers.
  CFrameTap tap(filter.get());
  ASSERT_TRUE(tap.Connected());
  ASSERT_TRUE(tap.RunFor(1));
  EXPECT_TRUE(tap.Frames()[0].bytes == std::vector<BYTE>(picture.begin(), picture.begin() + 160 * 120 * 3));

  // Nor does a good one while the stream runs: its thread reads the type and the picture without a lock.
  ASSERT_TRUE(SUCCEEDED(tap.Run()));
  EXPECT_EQ(still->SetImage(other, &good, 30), VFW_E_NOT_STOPPED);
  tap.Stop();
  EXPECT_EQ(Vih(CurrentType(filter.get())).bmiHeader.biWidth, 160);
}

TEST(StillcastSourceOutPin, AcceptsOnlyItsOwnTypeAndSetFormatNeverChangesIt) {
  auto filter = NewStillcast();
  auto still = Query<IStillcast>(filter.get(), IID_IStillcast);
  std::vector<BYTE> picture(1280 * 720 * 3);
  const SIZE size{1280, 720};
  ASSERT_EQ(still->SetImage(picture.data(), &size, 25), S_OK);
  auto config = Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig);
  const CMediaType current = CurrentType(filter.get());

  struct Case {
    const char* what;
    TestVideoFormat format;
    HRESULT query, setFormat;
  };
  TestVideoFormat own{MEDIASUBTYPE_RGB24, 1280, 720, 24, 400000};
  TestVideoFormat otherRate = own;
  otherRate.frameDuration = 333333;
  TestVideoFormat rgb32{MEDIASUBTYPE_RGB32, 1280, 720, 32, 400000};
  TestVideoFormat otherSize{MEDIASUBTYPE_RGB24, 640, 480, 24, 400000};
  TestVideoFormat topDown{MEDIASUBTYPE_RGB24, 1280, -720, 24, 400000};
  const Case cases[] = {
      {"its own type", own, S_OK, S_OK},
      {"another rate", otherRate, S_OK, S_OK},
      {"32 bits", rgb32, S_FALSE, VFW_E_INVALIDMEDIATYPE},
      {"another size", otherSize, S_FALSE, VFW_E_INVALIDMEDIATYPE},
      {"top-down rows", topDown, S_FALSE, VFW_E_INVALIDMEDIATYPE},
  };
  IPin* pin = FirstPin(filter.get(), PINDIR_OUTPUT).get();
  for (const Case& c : cases) {
    CMediaType type = MakeVideoType(c.format);
    EXPECT_EQ(pin->QueryAccept(&type), c.query) << c.what;
    EXPECT_EQ(config->SetFormat(&type), c.setFormat) << c.what;
    EXPECT_TRUE(CurrentType(filter.get()) == current) << c.what << ": the rate given with the picture stays";
  }
  EXPECT_EQ(config->SetFormat(nullptr), S_OK);
}

TEST(StillcastSourceOutPin, OneCapabilityWithBitRatesThatNeverWrap) {
  auto filter = NewStillcast();
  auto still = Query<IStillcast>(filter.get(), IID_IStillcast);
  auto config = Query<IAMStreamConfig>(filter.get(), IID_IAMStreamConfig);
  int count = 0;
  int recordSize = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &recordSize), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(recordSize, 128);

  struct Case {
    SIZE size;
    DWORD bitmapBytes;  // rows rounded up to 4 bytes
    LONG minRate, maxRate;
  };
  const Case cases[] = {
      {{640, 480}, 921600, 7372800, 221184000},
      {{1920, 1080}, 6220800, 49766400, 1492992000},
      // 2048 x 1536 x 720 is 2,264,924,160: beyond the 32-bit field, which holds its largest value.
      {{2048, 1536}, 9437184, 75497472, 2147483647},
      {{638, 10}, 19160, 153120, 4593600},
  };
  BYTE picture[4] = {};
  for (const Case& c : cases) {
    ASSERT_EQ(still->SetImage(picture, &c.size, 5), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(0, &pmt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const CMediaType type(*pmt);
    DeleteMediaType(pmt);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(Vih(type).bmiHeader.biSizeImage, c.bitmapBytes) << c.size.cx;
    EXPECT_EQ(type.lSampleSize, c.bitmapBytes) << c.size.cx;
    EXPECT_FALSE(type.bFixedSizeSamples);
    EXPECT_EQ(Vih(type).rcSource.right, 0);
    EXPECT_EQ(caps.MaxOutputSize.cx, c.size.cx);
    EXPECT_EQ(caps.MinOutputSize.cy, c.size.cy);
    EXPECT_EQ(caps.OutputGranularityX, 8);
    EXPECT_EQ(caps.MinFrameInterval, 333333);
    EXPECT_EQ(caps.MaxFrameInterval, 10000000);
    EXPECT_EQ(caps.MinBitsPerSecond, c.minRate) << c.size.cx;
    EXPECT_EQ(caps.MaxBitsPerSecond, c.maxRate) << c.size.cx;
  }
  AM_MEDIA_TYPE* pmt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  EXPECT_EQ(config->GetStreamCaps(1, &pmt, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(config->GetStreamCaps(-1, &pmt, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
  EXPECT_EQ(pmt, nullptr);
}

// The program sets the picture while another thread starts and stops the stream: a picture and its size are
// taken together before the streaming thread starts, or refused while it runs. A size written without the
// picture that goes with it would copy past the end of the smaller picture.
TEST(StillcastSourceOutPin, APictureSetWhileAnotherThreadStartsTheStreamIsTakenWholeOrRefused) {
  auto filter = NewStillcast();
  auto still = Query<IStillcast>(filter.get(), IID_IStillcast);
  std::vector<BYTE> small = Pattern(160 * 120 * 3, 1), large = Pattern(320 * 240 * 3, 2);
  const SIZE smallSize{160, 120}, largeSize{320, 240};
  ASSERT_EQ(still->SetImage(large.data(), &largeSize, 500), S_OK);
  CFrameTap tap(filter.get());
  ASSERT_TRUE(tap.Connected());
  SetWhileAnotherThreadStartsAndStops(Query<IMediaControl>(tap.Graph(), IID_IMediaControl).get(), 100,
                                      [&](int call) {
                                        return call % 2 ? still->SetImage(small.data(), &smallSize, 500)
                                                        : still->SetImage(large.data(), &largeSize, 500);
                                      });
}
