// The clip-position track bar on a private display, clicked and dragged by real pointer events: a click
// seeks once, synchronously and before the thumb moves, and leaves the thumb at the clicked place (held in
// the range) with the toolkit's thumb drawn under the pointer, whatever the toolkit itself would make of the
// press; a drag of the thumb is reported to the window as thumb tracking.
#include "ornvis/ui/MySlider.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/WxToolkitTest.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {
using namespace std::chrono_literals;

// Where the toolkit draws the thumb's centre, in the bar's client coordinates: asked of GTK 3 itself, found
// in the toolkit wx runs on (the build has no GTK development files).
std::optional<int> DrawnThumbCentre(const wxSlider& bar) {
  using SliderRangeFunction = void (*)(void* range, int* start, int* end);
  const auto sliderRange =
      reinterpret_cast<SliderRangeFunction>(dlsym(RTLD_DEFAULT, "gtk_range_get_slider_range"));
  if (!sliderRange || bar.m_scale == nullptr) return std::nullopt;
  int start = 0, end = 0;
  sliderRange(bar.m_scale, &start, &end);
  return (start + end) / 2;
}

// As in the main window: the bar at (10, 118), 460 by 28, range 1..500, page size 1.
const wxPoint kBarAt(10, 118);
const wxSize kBarSize(460, 28);

struct ClickCall {
  int position;
  int thumbDuringCall;
};

class MySlider : public WxToolkitTest {
 protected:
  static void SetUpTestSuite() { StartToolkit("ornvis_myslider_gui_test"); }

  void SetUp() override {
    WxToolkitTest::SetUp();
    if (HasFatalFailure()) return;
    m_frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(600, 300), wxBORDER_NONE);
    m_window = new wxPanel(m_frame, wxID_ANY);
    m_bar = new CMySlider(m_window, 1028, kBarAt, kBarSize);
    m_bar->SetClickHandler([this](int position) { m_calls.push_back({position, m_bar->GetValue()}); });
    m_bar->SetRange(1, 500);
    m_bar->SetPageSize(1);
    // What the window would hear: the scroll notifications that reach the bar's parent.
    m_window->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) { m_tracked.push_back(e.GetPosition()); });
    m_frame->Show();
    ASSERT_TRUE(PumpWxUntil([&] { return m_bar->GetChannelRect().width > 0; }, 5s));
    PumpWx(100ms);
  }
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    PumpWx(50ms);
  }

  wxPoint OnBar(int x) const { return m_bar->ClientToScreen(wxPoint(x, kBarSize.y / 2)); }

  // One press and release at x of the bar's client area, after a pause long enough that the toolkit does not
  // take it for part of a double click.
  void ClickAt(int x) {
    wxUIActionSimulator sim;
    sim.MouseMove(OnBar(x));
    PumpWx(450ms);
    sim.MouseDown();
    PumpWx(80ms);
    sim.MouseUp();
    PumpWx(120ms);
  }

  wxFrame* m_frame = nullptr;
  wxPanel* m_window = nullptr;
  CMySlider* m_bar = nullptr;
  std::vector<ClickCall> m_calls;
  std::vector<int> m_tracked;
};

TEST_F(MySlider, ClickSeeksOnceBeforeTheThumbMovesAndLeavesItThere) {
  const wxRect channel = m_bar->GetChannelRect();
  const int left = channel.x, right = channel.x + channel.width;
  struct Case {
    const char* what;
    int x;
    int sent;   // to the click handler
    int thumb;  // afterwards
  };
  const Case cases[] = {
      {"channel's left end", left, 0, 1},
      {"channel's right end", right, 499, 499},
      {"a quarter along", left + channel.width / 4, 499 * (channel.width / 4) / channel.width,
       499 * (channel.width / 4) / channel.width},
      {"left margin", 1, 499 * (1 - left) / channel.width, 1},
      {"right margin", kBarSize.x - 2, 499 * (kBarSize.x - 2 - left) / channel.width, 500},
  };
  ASSERT_LT(1, left) << "the bar has a margin left of its channel";
  ASSERT_LT(right, kBarSize.x - 2) << "the bar has a margin right of its channel";
  for (const Case& c : cases) {
    m_bar->SetValue(250);
    m_calls.clear();
    m_tracked.clear();
    ClickAt(c.x);
    ASSERT_EQ(m_calls.size(), 1u) << c.what;
    EXPECT_EQ(m_calls[0].position, c.sent) << c.what;
    EXPECT_EQ(m_calls[0].thumbDuringCall, 250) << c.what << ": the seek comes before the thumb moves";
    EXPECT_EQ(m_bar->GetValue(), c.thumb) << c.what;
    EXPECT_TRUE(m_tracked.empty()) << c.what << ": the window seeks once, through the click handler";
  }
}

TEST_F(MySlider, ThumbEndsUnderThePointer) {
  // Were the channel the bar's client area, the thumb would land some ten pixels off near the ends.
  const wxRect channel = m_bar->GetChannelRect();
  for (int x : {channel.x + 3, channel.x + channel.width / 3, channel.x + channel.width - 3}) {
    m_bar->SetValue(250);
    ClickAt(x);
    const std::optional<int> centre = DrawnThumbCentre(*m_bar);
    ASSERT_TRUE(centre.has_value());
    // The clicked place leaves the range's minimum out and truncates: the thumb sits up to two places (under
    // two pixels) left of the pointer.
    EXPECT_NEAR(*centre, x - 1, 1) << "x " << x;
  }
}

TEST_F(MySlider, EveryPressOfAQuickTripleClickSeeksOnce) {
  const wxRect channel = m_bar->GetChannelRect();
  wxUIActionSimulator sim;
  sim.MouseMove(OnBar(channel.x + channel.width / 2));
  PumpWx(450ms);
  for (int press = 0; press < 3; ++press) {
    sim.MouseDown();
    PumpWx(30ms);
    sim.MouseUp();
    PumpWx(30ms);
  }
  PumpWx(100ms);
  EXPECT_EQ(m_calls.size(), 3u);
}

TEST_F(MySlider, DraggingTheThumbReportsThumbTracking) {
  m_bar->SetValue(250);
  PumpWx(100ms);
  const wxRect channel = m_bar->GetChannelRect();
  const int thumbX = channel.x + channel.width * 249 / 499;
  wxUIActionSimulator sim;
  sim.MouseMove(OnBar(thumbX));
  PumpWx(450ms);
  sim.MouseDown();
  PumpWx(80ms);
  for (int step = 1; step <= 4; ++step) {
    sim.MouseMove(OnBar(thumbX + 25 * step));
    PumpWx(60ms);
  }
  sim.MouseUp();
  PumpWx(150ms);
  ASSERT_EQ(m_calls.size(), 1u) << "the press itself is a click";
  ASSERT_GE(m_tracked.size(), 2u);
  EXPECT_TRUE(std::is_sorted(m_tracked.begin(), m_tracked.end()));
  EXPECT_GT(m_tracked.back(), m_calls[0].position + 40) << "the thumb followed the pointer";
  EXPECT_EQ(m_bar->GetValue(), m_tracked.back());
}

}  // namespace
