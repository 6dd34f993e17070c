#pragma once
// The video clip's progress display and seeking, as numbers: the clip-time text, the track bar's place for a
// position, the seek time for a track-bar place, and what a progress tick does at the clip's end. Kept apart
// from the window so that they are tested without a clip or a display. Times are in 100-ns units.
#include <cstdint>
#include <string>

// The clip-time edit before the first tick (no blanks around the bar, unlike the running text).
inline constexpr const char* kClipTimeInitialText = "00:00:00/00:00:00";

// "hh:mm:ss / hh:mm:ss" of the position and the duration, in whole seconds; hours wrap at 24. A negative
// time shows as 0.
std::string ClipTimeText(std::int64_t position, std::int64_t duration);

// The track bar's place for a position: sliderMax * position / duration, truncating, held to [0, sliderMax];
// 0 without a duration.
int ClipSliderPlace(std::int64_t position, std::int64_t duration, int sliderMax);

// The time a track-bar place seeks to: place * duration / sliderMax, truncating. The bar's margins give
// places outside its range, so the time is held to [0, duration]; no range or no duration gives 0.
std::int64_t ClipSeekTime(int place, std::int64_t duration, int sliderMax);

// What one progress tick does with the position read from the clip.
enum class ClipTick {
  ShowZero,   // no position yet, or no duration known: the bar at 0
  Show,       // the bar follows the position
  Rewind,     // the clip reached its end while a banner is shown: back to 0, nothing shown this tick
};
struct ClipTickInput {
  std::int64_t position = 0;
  std::int64_t duration = 0;       // as the clip reports it now
  std::int64_t knownDuration = 0;  // as read when the clip started (0: none)
  bool bannerShown = false;
  bool paused = false;
  bool resumed = false;  // play was pressed since the last tick
};
ClipTick DecideClipTick(const ClipTickInput& in);
