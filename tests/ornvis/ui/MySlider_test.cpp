// The clip-position track bar's click arithmetic: where a click on the channel seeks to.
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "ornvis/ui/MySliderClick.h"

namespace {

// The main window's bar: the range 1..500 on a channel from 13 to 447 (434 pixels), client origin 0.
constexpr SliderClickGeometry kClipBar{0, 13, 447, 1, 500};

struct ClickCase {
  const char* what;
  int x;
  SliderClickGeometry geometry;
  std::optional<int> position;
};

TEST(MySliderClick, PlaceOfAClick) {
  const ClickCase cases[] = {
      // The minimum is not added back: the left end is 0 although the range begins at 1.
      {"channel's left end", 13, kClipBar, 0},
      {"channel's right end", 447, kClipBar, 499},
      // 499 * 217 / 434 = 249.5, truncated.
      {"middle", 230, kClipBar, 249},
      // Margins: sent as computed, outside the range. 499 * -13 / 434 = -14.9 truncates toward zero.
      {"left margin", 0, kClipBar, -14},
      {"right margin", 459, kClipBar, 512},
      // The client origin is taken off the click as well.
      {"client origin", 25, SliderClickGeometry{12, 13, 447, 1, 500}, 0},
      {"zero-width channel", 13, SliderClickGeometry{0, 13, 13, 1, 500}, std::nullopt},
      {"reversed channel", 13, SliderClickGeometry{0, 447, 13, 1, 500}, std::nullopt},
      // A range whose product does not fit 32 bits: INT_MAX * 999 / 1000, exactly.
      {"large range", 999, SliderClickGeometry{0, 0, 1000, 0, INT_MAX}, 2145336163},
      {"full int range", 250, SliderClickGeometry{0, 0, 1000, INT_MIN, INT_MAX}, 1073741823},
      {"beyond int after the division", 1000, SliderClickGeometry{0, 0, 1, 0, INT_MAX}, INT_MAX},
      // Beyond int in 64 bits as well: the place saturates instead of wrapping.
      {"far right of a huge range", INT_MAX, SliderClickGeometry{INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN, INT_MAX},
       INT_MAX},
      {"far left of a huge range", INT_MIN, SliderClickGeometry{INT_MAX, 0, 1, INT_MIN, INT_MAX}, INT_MIN},
  };
  for (const ClickCase& c : cases) {
    EXPECT_EQ(ClickedSliderPosition(c.x, c.geometry), c.position) << c.what;
  }
}

}  // namespace
