// The desktop source over a fake screen: the one RGB32 type of the screen's (or the chosen) size, the frame
// rates and their sample spans, areas scaled into the frame with black letterbox bars, and areas that
// cannot make a picture treated as no change instead of reaching the streaming thread.
#include "filters/screenline/ScreenlineSourceOutPin.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "filters/screenline/ScreenlineSource.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "tests/filters/common/StartStopRace.h"
#include "tests/filters/stillcast/FrameTap.h"
#include "tests/filters/stillcast/SourceFormat.h"
#include "tests/filters/stillcast/VirtualPacingClock.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

namespace {

constexpr BYTE kScreenRed = 200;  // every screen pixel has this red value, bars and off-screen parts 0

// Screen pixel (x, y) from the top-left: B, G tell where it is, R is kScreenRed, X is 0.
void ScreenPixel(int x, int y, BYTE* p) {
  p[0] = static_cast<BYTE>(x * 3);
  p[1] = static_cast<BYTE>(y * 5);
  p[2] = kScreenRed;
  p[3] = 0;
}

class CFakeScreen : public CScreenGrabber {
 public:
  explicit CFakeScreen(SIZE size) : m_size(size) {}
  SIZE ScreenSize() override { return m_size; }
  bool Capture(const RECT& area, BYTE* dst, std::size_t dstBytes) override {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0 || dstBytes < static_cast<std::size_t>(width) * height * 4) return false;
    for (int row = 0; row < height; ++row) {
      const int y = area.top + height - 1 - row;  // bottom row first
      for (int col = 0; col < width; ++col) {
        BYTE* p = dst + (static_cast<std::size_t>(row) * width + col) * 4;
        const int x = area.left + col;
        if (x >= 0 && y >= 0 && x < m_size.cx && y < m_size.cy) {
          ScreenPixel(x, y, p);
        } else {
          p[0] = p[1] = p[2] = p[3] = 0;
        }
      }
    }
    return true;
  }

 private:
  SIZE m_size;
};

// The fake screen's picture of an area, as the source should send it unscaled.
std::vector<BYTE> PictureOf(SIZE screen, const RECT& area) {
  std::vector<BYTE> picture(static_cast<size_t>(area.right - area.left) * (area.bottom - area.top) * 4);
  CFakeScreen(screen).Capture(area, picture.data(), picture.size());
  return picture;
}

struct Screenline {
  CGraphRef<IBaseFilter> filter;
  CScreenlineSourceOutPin* pin = nullptr;
  CGraphRef<IScreenline> control;
};

Screenline NewScreenline(SIZE screen, CVirtualPacingClock* clock = nullptr) {
  HRESULT hr = S_OK;
  CScreenlineSource* source =
      CScreenlineSource::Create(nullptr, &hr, [screen] { return std::make_unique<CFakeScreen>(screen); });
  EXPECT_EQ(hr, S_OK);
  Screenline made;
  source->NonDelegatingQueryInterface(IID_IBaseFilter, made.filter.put_void());
  made.pin = source->OutputPin();
  if (clock != nullptr) made.pin->SetPacingClock(clock->Clock());
  made.control = Query<IScreenline>(made.filter.get(), IID_IScreenline);
  return made;
}

// Whether the frame pixel at (x, y) from the top-left shows the screen (not a black bar).
bool ShowsScreen(const std::vector<BYTE>& frame, int width, int height, int x, int y) {
  return frame[(static_cast<size_t>(height - 1 - y) * width + x) * 4 + 2] == kScreenRed;
}

// The picture's rectangle in a frame, from the top-left, found along the middle row and column.
RECT PictureRect(const std::vector<BYTE>& frame, int width, int height) {
  RECT found{width, height, -1, -1};
  for (int x = 0; x < width; ++x) {
    if (!ShowsScreen(frame, width, height, x, height / 2)) continue;
    if (x < found.left) found.left = x;
    found.right = x + 1;
  }
  for (int y = 0; y < height; ++y) {
    if (!ShowsScreen(frame, width, height, width / 2, y)) continue;
    if (y < found.top) found.top = y;
    found.bottom = y + 1;
  }
  return found;
}

}  // namespace

TEST(ScreenlineSourceOutPin, OffersOnlyTheScreenSizeAsRgb32) {
  auto screenline = NewScreenline({1366, 768});
  const CMediaType type = CurrentType(screenline.filter.get());
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(Vih(type).bmiHeader.biWidth, 1366);
  EXPECT_EQ(Vih(type).bmiHeader.biHeight, 768);
  EXPECT_EQ(Vih(type).bmiHeader.biSizeImage, 1366u * 768 * 4);
  EXPECT_EQ(Vih(type).AvgTimePerFrame, 2000000);

  IPin* pin = FirstPin(screenline.filter.get(), PINDIR_OUTPUT).get();
  auto config = Query<IAMStreamConfig>(screenline.filter.get(), IID_IAMStreamConfig);
  struct Case {
    const char* what;
    TestVideoFormat format;
    HRESULT query, setFormat;
  };
  const Case cases[] = {
      {"the screen", {MEDIASUBTYPE_RGB32, 1366, 768, 32, 2000000}, S_OK, S_OK},
      {"1280 x 720", {MEDIASUBTYPE_RGB32, 1280, 720, 32, 2000000}, S_FALSE, VFW_E_INVALIDMEDIATYPE},
      {"24 bits", {MEDIASUBTYPE_RGB24, 1366, 768, 24, 2000000}, S_FALSE, VFW_E_INVALIDMEDIATYPE},
  };
  for (const Case& c : cases) {
    CMediaType offered = MakeVideoType(c.format);
    EXPECT_EQ(pin->QueryAccept(&offered), c.query) << c.what;
    EXPECT_EQ(config->SetFormat(&offered), c.setFormat) << c.what;
    EXPECT_TRUE(CurrentType(screenline.filter.get()) == type) << c.what;
  }

  // Large outputs: the capability's bit rates hold the field's largest value instead of wrapping.
  const RECT area{0, 0, 100, 100};
  ASSERT_EQ(screenline.control->SetCaptureArea(&area, FALSE, 2560, 1440, 1), S_OK);
  AM_MEDIA_TYPE* pmt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(config->GetStreamCaps(0, &pmt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(CMediaType(*pmt).subtype, MEDIASUBTYPE_RGB32);
  DeleteMediaType(pmt);
  EXPECT_EQ(caps.MinBitsPerSecond, 2560 * 1440 * 32);
  EXPECT_EQ(caps.MaxBitsPerSecond, 2147483647);
}

TEST(ScreenlineSourceOutPin, FrameRatesGiveWholeMillisecondDurationsInTheTypeAndEverySample) {
  CVirtualPacingClock clock;
  auto screenline = NewScreenline({64, 48}, &clock);
  struct Case {
    int fps;
    REFERENCE_TIME duration;
  };
  const Case cases[] = {{25, 400000}, {30, 330000}, {7, 1420000}, {0, 1420000}, {-30, 1420000}};
  for (const Case& c : cases) {
    EXPECT_EQ(screenline.control->SetFrameRate(c.fps), S_OK);
    EXPECT_EQ(Vih(CurrentType(screenline.filter.get())).AvgTimePerFrame, c.duration) << c.fps;
  }
  CFrameTap tap(screenline.filter.get());
  ASSERT_TRUE(tap.Connected());
  ASSERT_TRUE(tap.RunFor(4));
  const auto frames = tap.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * 1420000) << i;
    EXPECT_EQ(frames[i].stop - frames[i].start, 1420000) << i;
  }
}

TEST(ScreenlineSourceOutPin, AnAreaIsScaledIntoTheFrameBetweenBlackBars) {
  const SIZE screen{1280, 800};
  struct Case {
    RECT area;
    int width, height;
    RECT picture;  // where the picture lies in the frame, from the top-left
  };
  const Case cases[] = {
      {{0, 0, 800, 600}, 1024, 768, {0, 0, 1024, 768}},        // same aspect ratio: no bars
      {{100, 0, 1100, 500}, 800, 600, {0, 100, 800, 500}},     // wider: 100-row bars above and below
      {{0, 0, 400, 800}, 800, 600, {250, 0, 550, 600}},        // taller: bars left and right
  };
  for (const Case& c : cases) {
    CVirtualPacingClock clock;
    auto screenline = NewScreenline(screen, &clock);
    ASSERT_EQ(screenline.control->SetCaptureArea(&c.area, FALSE, c.width, c.height, 1), S_OK);
    CFrameTap tap(screenline.filter.get());
    ASSERT_TRUE(tap.Connected());
    ASSERT_TRUE(tap.RunFor(1));
    const std::vector<BYTE> frame = tap.Frames()[0].bytes;
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.width) * c.height * 4);
    const RECT found = PictureRect(frame, c.width, c.height);
    EXPECT_EQ(found.left, c.picture.left) << c.width << " x " << c.height;
    EXPECT_EQ(found.top, c.picture.top) << c.width << " x " << c.height;
    EXPECT_EQ(found.right, c.picture.right) << c.width << " x " << c.height;
    EXPECT_EQ(found.bottom, c.picture.bottom) << c.width << " x " << c.height;
  }

  // An area of the output's size is the screen's picture itself.
  CVirtualPacingClock clock;
  auto screenline = NewScreenline(screen, &clock);
  const RECT area{100, 50, 420, 290};
  ASSERT_EQ(screenline.control->SetCaptureArea(&area, FALSE, 320, 240, 4), S_OK);
  CFrameTap tap(screenline.filter.get());
  ASSERT_TRUE(tap.RunFor(2));
  for (const TappedFrame& frame : tap.Frames()) EXPECT_TRUE(frame.bytes == PictureOf(screen, area));
}

TEST(ScreenlineSourceOutPin, AreasThatCannotMakeAPictureAndChangesWhileStreamingChangeNothing) {
  const SIZE screen{320, 200};
  CVirtualPacingClock clock;
  auto screenline = NewScreenline(screen, &clock);
  const CMediaType wholeScreen = CurrentType(screenline.filter.get());
  struct Case {
    const char* what;
    RECT area;
    BOOL skip;
    int width, height;
    HRESULT expected;
  };
  const Case cases[] = {
      {"skip", {0, 0, 100, 100}, TRUE, 640, 480, S_OK},
      {"empty", {10, 10, 10, 20}, FALSE, 640, 480, S_FALSE},
      {"inverted", {100, 100, 50, 50}, FALSE, 640, 480, S_FALSE},
      {"no width", {0, 0, 100, 100}, FALSE, 0, 480, S_FALSE},
      {"negative height", {0, 0, 100, 100}, FALSE, 640, -480, S_FALSE},
      {"wider than 32 bits", {-2147483647, 0, 2147483647, 1}, FALSE, 640, 480, S_FALSE},
      {"too many bytes", {0, 0, 65536, 65536}, FALSE, 640, 480, S_FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenline.control->SetCaptureArea(&c.area, c.skip, c.width, c.height, 1), c.expected) << c.what;
    EXPECT_TRUE(CurrentType(screenline.filter.get()) == wholeScreen) << c.what;
  }
  EXPECT_EQ(screenline.control->SetCaptureArea(nullptr, FALSE, 640, 480, 1), E_POINTER);

  // The stream still sends the whole screen.
  CFrameTap tap(screenline.filter.get());
  ASSERT_TRUE(tap.Connected());
  ASSERT_TRUE(tap.RunFor(3));
  for (const TappedFrame& frame : tap.Frames()) EXPECT_TRUE(frame.bytes == PictureOf(screen, {0, 0, 320, 200}));

  // A good area or rate while the stream runs would change what its thread reads without a lock.
  ASSERT_TRUE(SUCCEEDED(tap.Run()));
  const RECT good{0, 0, 100, 100};
  EXPECT_EQ(screenline.control->SetCaptureArea(&good, FALSE, 640, 480, 1), VFW_E_NOT_STOPPED);
  EXPECT_EQ(screenline.control->SetFrameRate(25), VFW_E_NOT_STOPPED);
  tap.Stop();
  EXPECT_TRUE(CurrentType(screenline.filter.get()) == wholeScreen);
}

// The program sets the area and the rate while another thread starts and stops the stream: each is taken
// before the streaming thread starts, or refused while it runs. An area buffer replaced while that thread
// captures into it would be written after it was freed.
TEST(ScreenlineSourceOutPin, AnAreaSetWhileAnotherThreadStartsTheStreamIsTakenWholeOrRefused) {
  auto screenline = NewScreenline({320, 200});
  ASSERT_EQ(screenline.control->SetFrameRate(500), S_OK);
  CFrameTap tap(screenline.filter.get());
  ASSERT_TRUE(tap.Connected());
  const RECT areas[] = {{0, 0, 100, 80}, {20, 10, 300, 190}};
  SetWhileAnotherThreadStartsAndStops(Query<IMediaControl>(tap.Graph(), IID_IMediaControl).get(), 100,
                                      [&](int call) {
                                        if (call % 3 == 2) return screenline.control->SetFrameRate(250 + call % 2);
                                        return screenline.control->SetCaptureArea(&areas[call % 2], FALSE, 320,
                                                                                  200, 1);
                                      });
}
