#pragma once
// Where a click on the clip-position track bar seeks to, as a number: kept apart from the control so that it
// is tested without a display.
#include <optional>

// What the click arithmetic reads from the track bar, all in the control's client coordinates. The channel
// is the span the thumb's centre travels along.
struct SliderClickGeometry {
  int clientLeft = 0;
  int channelLeft = 0;
  int channelRight = 0;
  int minimum = 0;
  int maximum = 0;
};

// (maximum - minimum) * (x - channelLeft - clientLeft) / (channelRight - channelLeft), the product first and
// truncating toward zero. The minimum is not added back: with the range 1..500 the channel's left end gives 0
// and its right end 499; a click on the margins gives a place below 0 or above 499, returned as computed (the
// caller holds the thumb within its range). Without a channel (no width, or its ends reversed) there is no
// place. Sums and the product are taken in 64 bits, so ranges or coordinates near the limits of int cannot
// wrap around; a quotient beyond int saturates at its end.
std::optional<int> ClickedSliderPosition(int x, const SliderClickGeometry& geometry);
