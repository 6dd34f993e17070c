// The desktop source over a real X screen (Xvfb): the screen comes upright in bottom-up frames at the
// screen's size, paced in pairs at the frame rate; areas are scaled between black bars, and what lies off
// the screen is black, however far off, without ending the stream.
#include "filters/screenline/ScreenlineSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"
#include "tests/filters/stillcast/FrameTap.h"
#include "tests/filters/stillcast/VirtualPacingClock.h"
#include "tests/platform/ui/XvfbFixture.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

// The frame pixel at (x, y) from the top-left of a width x height bottom-up RGB32 frame.
Bgr At(const std::vector<BYTE>& frame, int width, int height, int x, int y) {
  const BYTE* p = frame.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

class ScreenlineGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    m_painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(m_painter, nullptr);
    PaintKnownPicture(m_painter);
    HRESULT hr = S_OK;
    auto* source = static_cast<CScreenlineSource*>(CScreenlineSource::CreateInstance(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    source->NonDelegatingQueryInterface(IID_IBaseFilter, m_filter.put_void());
    source->OutputPin()->SetPacingClock(m_clock.Clock());
    m_control = Query<IScreenline>(m_filter.get(), IID_IScreenline);
  }
  void TearDown() override {
    if (m_painter != nullptr) XCloseDisplay(m_painter);
  }

  Display* m_painter = nullptr;
  CVirtualPacingClock m_clock;
  CGraphRef<IBaseFilter> m_filter;
  CGraphRef<IScreenline> m_control;
};

}  // namespace

TEST_F(ScreenlineGuiTest, SendsTheScreenUprightAtFiveFramesPerSecondPacedInPairs) {
  AM_MEDIA_TYPE* pmt = nullptr;
  ASSERT_EQ(Query<IAMStreamConfig>(m_filter.get(), IID_IAMStreamConfig)->GetFormat(&pmt), S_OK);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, 1280);
  EXPECT_EQ(vih->bmiHeader.biHeight, 800);
  DeleteMediaType(pmt);

  CFrameTap tap(m_filter.get());
  ASSERT_TRUE(tap.Connected());
  tap.SetTickSource([this] { return m_clock.Ticks(); });
  ASSERT_TRUE(tap.RunFor(6));
  const auto frames = tap.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<BYTE>& frame = frames[i].bytes;
    ASSERT_EQ(frame.size(), 1280u * 800 * 4);
    // The screen's top row is the frame's last row.
    EXPECT_EQ(At(frame, 1280, 800, 0, 0), kGreen) << i;
    EXPECT_EQ(At(frame, 1280, 800, 16, 0), kRed) << i;
    EXPECT_EQ(At(frame, 1280, 800, 1279, 799), kBlue) << i;
    EXPECT_EQ(frame[0], 255) << "buffer row 0 is the screen's bottom row";
    EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * 2000000) << i;
  }
  // Frames made faster than the 200 ms interval leave in pairs: two together, then a pause of two
  // intervals, one frame per interval on average.
  for (size_t i = 1; i < frames.size(); ++i) {
    const DWORD gap = frames[i].tick - frames[i - 1].tick;
    EXPECT_TRUE(gap == 0 || gap == 400) << "gap before frame " << i << ": " << gap;
    if (i > 1) {
      EXPECT_NE(gap, frames[i - 1].tick - frames[i - 2].tick) << "gap before frame " << i;
    }
  }
}

TEST_F(ScreenlineGuiTest, AreasAreScaledBetweenBarsAndBlackWhereTheyLeaveTheScreen) {
  struct Point {
    int x, y;
    Bgr colour;
  };
  struct Case {
    const char* what;
    RECT area;
    int width, height;
    std::vector<Point> expected;  // frame points from the top-left
  };
  const Case cases[] = {
      // 32 x 16 doubled into 64 x 32, with 16-row bars: the green corner lands at area (8, 4).
      {"over the top-left corner", {-8, -4, 24, 12}, 64, 64,
       {{32, 5, kBlack}, {32, 60, kBlack}, {4, 20, kBlack}, {32, 30, kGreen}, {60, 44, kRed}}},
      {"over the bottom-right corner", {1270, 790, 1290, 810}, 40, 40,
       {{5, 5, kBlue}, {19, 19, kBlue}, {21, 5, kBlack}, {30, 30, kBlack}}},
      {"far off the screen", {5000, 5000, 5200, 5100}, 320, 240, {{0, 0, kBlack}, {160, 120, kBlack}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m_control->SetCaptureArea(&c.area, FALSE, c.width, c.height, 0), S_OK) << c.what;
    CFrameTap tap(m_filter.get());
    ASSERT_TRUE(tap.Connected()) << c.what;
    ASSERT_TRUE(tap.RunFor(3)) << c.what << ": the stream goes on";
    for (const TappedFrame& frame : tap.Frames()) {
      ASSERT_EQ(frame.bytes.size(), static_cast<size_t>(c.width) * c.height * 4) << c.what;
      for (const Point& p : c.expected)
        EXPECT_EQ(At(frame.bytes, c.width, c.height, p.x, p.y), p.colour) << c.what << " at " << p.x << "," << p.y;
    }
  }
}
