#pragma once
// The main window's timers: id, period and whether a tick is the last one (a one-shot timer is killed
// before its handling runs).
#include <functional>

#include "platform/ui/WindowMessages.h"

inline constexpr UINT_PTR TIMER_START_SOURCE = 0;
inline constexpr UINT_PTR TIMER_STATUS_LINE = 1;
inline constexpr UINT_PTR TIMER_UPDATE_CHECK = 2;
inline constexpr UINT_PTR TIMER_RECORD_SIZE = 3;
inline constexpr UINT_PTR TIMER_CLIP_CONTROL = 4;
inline constexpr UINT_PTR TIMER_RECORD_ABNORMAL_END = 5;
inline constexpr UINT_PTR TIMER_BROADCAST_START = 6;
inline constexpr UINT_PTR TIMER_BROADCAST_STOP = 7;
inline constexpr UINT_PTR TIMER_BANNER = 8;
inline constexpr UINT_PTR TIMER_BANNER_HIDDEN = 9;
inline constexpr UINT_PTR TIMER_COUNT = 10;

struct TimerSpec {
  UINT_PTR id;
  UINT periodMs;
  bool oneShot;
};

// The row of a timer of the window; null for an id that is not one of its ten.
const TimerSpec* FindTimerSpec(UINT_PTR id);


// What a tick needs of the window's timer service and handlers.
struct TimerTickActions {
  std::function<void(UINT_PTR id)> kill;
  std::function<void(UINT_PTR id, UINT periodMs)> arm;
  std::function<void(UINT_PTR id)> handle;       // the window's handling of its own timers
  std::function<void(UINT_PTR id)> handleOther;  // any other id: the toolkit's default handling
};
// Runs one tick: a one-shot timer is killed before it is handled (a handler that shows a box must not see
// the tick again), the clip timer is killed, handled and armed again, so that a slow refresh never piles
// up ticks; ids that are not the window's go to handleOther.
void DispatchTimerTick(UINT_PTR id, const TimerTickActions& actions);
