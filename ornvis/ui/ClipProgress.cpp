#include "ornvis/ui/ClipProgress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

std::string HoursMinutesSeconds(std::int64_t time) {
  const std::int64_t seconds = std::max<std::int64_t>(time, 0) / kUnitsPerSecond;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// a * b / c for 0 <= a <= c and b >= 0, truncating. A product beyond 64 bits (a clip of decades) is worked out
// in floating point, which is exact enough for a bar of a few hundred places.
std::int64_t ScaleWithin(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product / c;
  return static_cast<std::int64_t>(static_cast<long double>(a) * static_cast<long double>(b) / c);
}

}  // namespace

std::string ClipTimeText(std::int64_t position, std::int64_t duration) {
  return HoursMinutesSeconds(position) + " / " + HoursMinutesSeconds(duration);
}

int ClipSliderPlace(std::int64_t position, std::int64_t duration, int sliderMax) {
  if (duration <= 0 || sliderMax <= 0) return 0;
  const std::int64_t held = std::clamp<std::int64_t>(position, 0, duration);
  return static_cast<int>(ScaleWithin(held, sliderMax, duration));
}

std::int64_t ClipSeekTime(int place, std::int64_t duration, int sliderMax) {
  if (duration <= 0 || sliderMax <= 0) return 0;
  // Holding the place to the bar holds the time to the clip.
  return ScaleWithin(std::clamp(place, 0, sliderMax), duration, sliderMax);
}

ClipTick DecideClipTick(const ClipTickInput& in) {
  if (in.position == 0 || in.knownDuration == 0) return ClipTick::ShowZero;
  // With a banner shown the graph's end event may not come in time: the tick loops the clip itself, unless
  // the user just paused or resumed it there.
  if (in.position >= in.duration && in.bannerShown && !in.paused && !in.resumed) return ClipTick::Rewind;
  return ClipTick::Show;
}
